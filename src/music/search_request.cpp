// SPDX-License-Identifier: GPL-3.0-or-later
#include "music/search_request.h"

#include "codepage/codepage.h"
#include "music/service_address.h"
#include "platform/automation.h"
#include "platform/proxy.h"
#include "platform/request_object.h"
#include "web/web_fetch_object.h"

#include <optional>
#include <utility>

namespace zorvik {

namespace {

// Every failed search ends with the way to another service.
constexpr char16_t kChangeServiceHint[] =
    u"\n如需更换服务，请在结果列表上单击右键，选择“搜索服务设置…”（Ctrl+,）。";

Text search_failed(const QString& what) {
    return say("搜索失败：") + from_qstring(what + QString::fromUtf16(kChangeServiceHint));
}

// The network is named only where it may be what failed: a name that does not resolve.
QString network_failure(SendFailure failure, const QString& host) {
    switch (failure) {
    case SendFailure::HostNotFound:
        return QStringLiteral("找不到音乐搜索服务的主机“%1”。请检查服务地址是否拼写正确；"
                              "若地址无误，请检查网络连接。")
            .arg(host);
    case SendFailure::CannotConnect:
        return QStringLiteral("音乐搜索服务“%1”拒绝了连接或无法到达。请确认该服务正在运行，"
                              "地址和端口正确。")
            .arg(host);
    case SendFailure::TimedOut:
        return QStringLiteral("音乐搜索服务“%1”在 %2 秒内没有回应，请稍后再试。")
            .arg(host)
            .arg(kWebFetchObjectDefaultTimeoutSeconds);
    case SendFailure::Certificate:
        return QStringLiteral("音乐搜索服务“%1”的证书不受信任，为安全起见已中止连接。").arg(host);
    case SendFailure::TooLarge:
        return QStringLiteral("音乐搜索服务“%1”的回复过大。").arg(host);
    case SendFailure::BrokenReply:
        return QStringLiteral("音乐搜索服务“%1”的回复不完整或不是网页服务的回复。").arg(host);
    case SendFailure::None:
    case SendFailure::Proxy: // told by proxy_failure_of
    case SendFailure::Other:
    case SendFailure::Aborted:
        break;
    }
    return QStringLiteral("与音乐搜索服务“%1”通信时出错。").arg(host);
}

// What the request object says of its proxy when the proxy was what failed; fault None when
// it was not.
ProxyFailure proxy_failure_of(const ObjectRef& request, const QString& host) {
    ProxyFailure failure;
    failure.fault = static_cast<ProxyFault>(to_integer(get_property(request, "ProxyFailure")));
    failure.proxy = to_qstring(get_property(request, "ProxyServer")).toStdString();
    if (failure.fault == ProxyFault::Unusable) {
        failure.detail = failure.proxy;
    }
    failure.status = to_integer(get_property(request, "ProxyStatus"));
    failure.service = host.toStdString();
    return failure;
}

} // namespace

SearchRequest::SearchRequest(SearchQuery query) : query_(std::move(query)) {
    // Our own request object, so that what broke a failed request can be read back from it.
    static_cast<void>(create_object(request_, kRequestObjectProgId)); // else web_fetch_object
                                                                      // makes its own
}

SearchRequest::~SearchRequest() {
    release(request_);
}

void SearchRequest::abort() {
    aborted_ = true;
    if (!is_empty(request_)) {
        call_method(request_, "Abort");
    }
}

SearchOutcome request_search(const SearchQuery& query) {
    SearchRequest request(query);
    return request.run();
}

SearchOutcome SearchRequest::run() {
    SearchOutcome outcome;
    if (aborted_) {
        outcome.aborted = true;
        return outcome;
    }
    // Services of this kind answer JSON only to requests that say they come from a script.
    Text headers = "X-Requested-With: XMLHttpRequest";
    int status = 0;
    const QString host = service_host(query_.endpoint);
    std::optional<ObjectRef> given_request;
    if (!is_empty(request_)) {
        given_request = request_;
    }
    const Bytes reply =
        web_fetch_object({.url = from_qstring(query_.endpoint),
                          .method = 1,
                          .post_text = search_form_body(query_.keyword, query_.type, query_.page),
                          .extra_headers = &headers,
                          .status_code = &status,
                          .request_object = std::move(given_request)});
    const auto failure =
        static_cast<SendFailure>(to_integer(get_property(request_, "LastFailure")));
    if (aborted_) {
        outcome.aborted = true;
        return outcome;
    }
    const ProxyFailure proxy_failure = proxy_failure_of(request_, host);
    // Before the status: a proxy's own 407 or 502 is no answer of the service's.
    if (proxy_failure.fault != ProxyFault::None) {
        outcome.failure = search_failed(to_qstring(proxy_failure_text(proxy_failure)));
        return outcome;
    }
    if (status == 0) {
        outcome.failure = search_failed(network_failure(failure, host));
        return outcome;
    }
    if (status >= 400) {
        outcome.failure =
            search_failed(QStringLiteral("音乐搜索服务“%1”返回了错误 %2。").arg(host).arg(status));
        return outcome;
    }
    outcome.parse = parse_search_reply(reply);
    switch (outcome.parse.reply) {
    case SearchReply::TooLarge:
        outcome.failure = search_failed(QStringLiteral("音乐搜索服务“%1”的回复过大。").arg(host));
        return outcome;
    case SearchReply::NotJson:
        outcome.failure = search_failed(QStringLiteral("音乐搜索服务“%1”的回复不是预期的格式"
                                                       "（JSON）。请确认这个地址是音乐搜索服务。")
                                            .arg(host));
        return outcome;
    case SearchReply::Songs:
        break;
    }
    outcome.ok = true;
    return outcome;
}

} // namespace zorvik
