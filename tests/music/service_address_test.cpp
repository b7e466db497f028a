// SPDX-License-Identifier: GPL-3.0-or-later
// What the user may type as the music-search service's address, and what becomes of it.

#include "music/service_address.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvik {
namespace {

struct AcceptedCase {
    const char16_t* typed;
    const char* endpoint;
};

TEST(ServiceAddress, AcceptedAddressesBecomeEndpoints) {
    const AcceptedCase cases[] = {
        {u"https://music.example.org", "https://music.example.org/music"},
        {u"https://music.example.org/", "https://music.example.org/music"},
        {u"https://music.example.org:8443", "https://music.example.org:8443/music"},
        {u"https://music.example.org/music", "https://music.example.org/music"},
        {u"https://music.example.org/api/v2/music", "https://music.example.org/api/v2/music"},
        {u"  https://music.example.org/music \t", "https://music.example.org/music"},
        {u"\u3000https://music.example.org\u3000", "https://music.example.org/music"},
        {u"HTTPS://Music.Example.ORG", "https://music.example.org/music"},
        {u"https://[2001:db8::1]:8443", "https://[2001:db8::1]:8443/music"},
        // Plain http only for a service on this machine.
        {u"http://127.0.0.1:8080", "http://127.0.0.1:8080/music"},
        {u"http://localhost/music", "http://localhost/music"},
        {u"http://[::1]:9000", "http://[::1]:9000/music"},
        // An international name goes out in its ACE form.
        {u"https://音乐.cn", "https://xn--fjq180p.cn/music"},
    };
    for (const AcceptedCase& c : cases) {
        const QString typed = QString::fromUtf16(c.typed);
        SCOPED_TRACE(typed.toStdString());
        const ServiceAddress address = parse_service_address(typed);
        EXPECT_TRUE(address.ok()) << address.error.toStdString();
        EXPECT_EQ(address.endpoint.toStdString(), c.endpoint);
    }
}

struct RefusedCase {
    QString typed;
    const char* says; // part of the message
};

TEST(ServiceAddress, RefusedAddressesSayWhy) {
    const RefusedCase cases[] = {
        {QString(), "请输入"},
        {QStringLiteral("   "), "请输入"},
        {QStringLiteral("music.example.org"), "https://"},
        {QStringLiteral("ftp://music.example.org"), "https://"},
        {QStringLiteral("javascript:alert(1)"), "https://"},
        {QStringLiteral("file:///etc/passwd"), "https://"},
        {QStringLiteral("http://music.example.org"), "本机"},
        {QStringLiteral("http://127.0.0.2"), "本机"},
        {QStringLiteral("https://"), "主机名"},
        {QStringLiteral("https:///music"), "主机名"},
        {QStringLiteral("https://music example.org"), "空格"},
        {QStringLiteral("https://music.example.org/a\tb"), "控制字符"},
        {QStringLiteral("https://music.example.org/\x01"), "控制字符"},
        {QStringLiteral("https://music.example.org/\u202Egpj"), "控制字符"},
        {QStringLiteral("https://user:secret@music.example.org"), "用户名或密码"},
        {QStringLiteral("https://user@music.example.org"), "用户名或密码"},
        {QStringLiteral("https://@music.example.org"), "用户名或密码"},
        {QStringLiteral("https://music.example.org/music?page=2"), "查询"},
        {QStringLiteral("https://music.example.org/music?"), "查询"},
        {QStringLiteral("https://music.example.org/music#top"), "片段"},
        {QStringLiteral("https://music.example.org:0"), "端口"},
        {QStringLiteral("https://music.example.org:99999"), "有效的网址"},
        {QStringLiteral("https://music.example.org/") + QString(3000, u'a'), "太长"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.typed.left(80).toStdString());
        const ServiceAddress address = parse_service_address(c.typed);
        EXPECT_FALSE(address.ok());
        EXPECT_TRUE(address.endpoint.isEmpty());
        EXPECT_NE(address.error.toStdString().find(c.says), std::string::npos)
            << address.error.toStdString();
    }
}

TEST(ServiceAddress, MessagesNameTheHostAsTheUserReadsIt) {
    const std::pair<const char*, const char16_t*> cases[] = {
        {"https://music.example.org/music", u"music.example.org"},
        {"https://music.example.org:8443/music", u"music.example.org:8443"},
        {"http://[::1]:9000/music", u"[::1]:9000"},
        {"https://xn--fjq180p.cn/music", u"音乐.cn"},
    };
    for (const auto& [endpoint, host] : cases) {
        SCOPED_TRACE(endpoint);
        EXPECT_EQ(service_host(QString::fromLatin1(endpoint)), QString::fromUtf16(host));
    }
    EXPECT_EQ(service_address_for_display(QStringLiteral("https://xn--fjq180p.cn/music")),
              QStringLiteral("https://音乐.cn/music"));
}

} // namespace
} // namespace zorvik
