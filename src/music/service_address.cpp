// SPDX-License-Identifier: GPL-3.0-or-later
#include "music/service_address.h"

#include <QStringView>
#include <QUrl>

namespace zorvik {

namespace {

// A refusal carries no endpoint, only the reason shown to the user.
ServiceAddress refused(const QString& why) {
    return ServiceAddress{QString(), why};
}

// Invisible characters (bidi controls, zero-width ones) would let an address read as another.
bool has_blank_or_control(QStringView text) {
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        // Any whitespace, control or format character refuses the address. This includes
        // zero-width and bidi marks that would not show in the edit box.
        if (c.isSpace() || category == QChar::Other_Control || category == QChar::Other_Format) {
            return true;
        }
    }
    return false;
}

bool is_loopback_host(const QString& host) {
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") ||
           host == QLatin1String("localhost");
}

} // namespace

ServiceAddress parse_service_address(const QString& typed) {
    // Leading and trailing blanks are trimmed away, while any left inside the address refuse it
    // below.
    const QString text = typed.trimmed();
    if (text.isEmpty()) {
        return refused(QStringLiteral("请输入音乐搜索服务的地址。"));
    }
    // The length limit applies to the trimmed text.
    if (text.size() > kMaxServiceAddressLength) {
        return refused(
            QStringLiteral("地址太长（最多 %1 个字符）。").arg(kMaxServiceAddressLength));
    }
    if (has_blank_or_control(text)) {
        return refused(QStringLiteral("地址中不能有空格或控制字符。"));
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        return refused(QStringLiteral("这不是有效的网址，请检查拼写。"));
    }
    const QString scheme = url.scheme();
    const QString host = url.host();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        return refused(QStringLiteral("地址须以 https:// 开头，例如 https://主机名。"));
    }
    if (host.isEmpty()) {
        return refused(QStringLiteral("地址中缺少主机名。"));
    }
    // Plain http is accepted only for the three loopback names. Any other host must use https.
    if (scheme == QLatin1String("http") && !is_loopback_host(host)) {
        return refused(QStringLiteral("http:// 只能用于本机上的服务（127.0.0.1、::1、localhost）；"
                                      "其他服务请用 https://，以免搜索内容被他人看到或篡改。"));
    }
    // "https://@host" has an empty user name, but an "@" all the same.
    if (!url.userInfo().isEmpty() || url.authority(QUrl::FullyEncoded).contains(u'@')) {
        return refused(QStringLiteral("地址中不能包含用户名或密码。"));
    }
    if (url.hasQuery() || url.hasFragment()) {
        return refused(QStringLiteral("地址中不能带查询（?）或片段（#）部分。"));
    }
    // QUrl gives -1 when no port is written, so only an explicit port 0 is refused here.
    if (url.port() == 0) {
        return refused(QStringLiteral("端口号无效。"));
    }

    QUrl endpoint = url;
    // Only an empty path or "/" takes the default service path. Any other path is kept as typed.
    if (endpoint.path().isEmpty() || endpoint.path() == QLatin1String("/")) {
        endpoint.setPath(QString::fromUtf16(kDefaultServicePath));
    }
    return ServiceAddress{endpoint.toString(QUrl::FullyEncoded), QString()};
}

QString service_host(const QString& endpoint) {
    const QUrl url(endpoint);
    const QString host = url.host(QUrl::PrettyDecoded);
    // An IPv6 host is bracketed. Example: "::1" with port 8080 shows as "[::1]:8080", and a host
    // without a port shows alone.
    const QString shown = host.contains(u':') ? u'[' + host + u']' : host;
    return url.port() < 0 ? shown : shown + u':' + QString::number(url.port());
}

QString service_address_for_display(const QString& endpoint) {
    return QUrl(endpoint).toDisplayString();
}

} // namespace zorvik
