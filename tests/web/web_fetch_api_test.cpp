// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/web_fetch_api.h"
#include "web/web_text.h"

#include "platform/automation.h"
#include "support/server/raw_listener.h"
#include "support/server/test_server.h"
#include "support/test_text.h"
#include "support/trust_test_ca.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik {
namespace {

using test::gb;
using test::LocalServer;
using test::RawListener;
using test::Scheme;
using test::ServerCert;
using test::TrustTestCa;
using namespace std::chrono_literals;

const Text kUntouched = "untouched";

const std::vector<std::string> kDefaultLines = {
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)",
    "Accept: text/html, application/xhtml+xml, */*",
    "Accept-Encoding: gbk, GB2312",
    "Accept-Language: zh-cn",
    "Cache-Control: no-cache",
};

// One call with every parameter at hand; outputs start as markers so that a test sees which
// ones the call wrote.
struct Fetch final {
    std::optional<int> method;
    std::optional<Text> post_text;
    Text send_cookies;
    Text returned_cookies;
    std::optional<Text> extra_headers;
    Text response_headers = kUntouched;
    std::optional<bool> no_redirect;
    std::optional<Text> user_name;
    std::optional<Text> password;
    std::optional<Text> proxy;
    std::optional<Text> proxy_user_name;
    std::optional<Text> proxy_password;
    std::optional<int> timeout_seconds;
    Text redirect_location = kUntouched;
    Text status_text = kUntouched;
    Bytes response_bytes = {'u'};
    std::optional<bool> merge_cookies;
    std::optional<bool> add_default_headers;
    std::optional<Bytes> post_bytes;
    std::optional<bool> normalise_header_names;

    Text run(const std::string& url) {
        return web_fetch_api(url, method, post_text, &send_cookies, &returned_cookies,
                             extra_headers, &response_headers, no_redirect, user_name, password,
                             proxy, proxy_user_name, proxy_password, timeout_seconds,
                             &redirect_location, &status_text, &response_bytes, merge_cookies,
                             add_default_headers, post_bytes, normalise_header_names);
    }

    // Only status_text was written.
    void expect_other_outputs_untouched(const char* what) const {
        EXPECT_EQ(response_headers, kUntouched) << what;
        EXPECT_EQ(redirect_location, kUntouched) << what;
        EXPECT_EQ(response_bytes, Bytes{'u'}) << what;
        EXPECT_EQ(returned_cookies, "") << what;
    }
};

// The header lines of a request as they were on the wire, without Host.
std::vector<std::string> lines_without_host(const test::RawRequest& r) {
    std::vector<std::string> lines = r.header_lines();
    std::erase_if(lines, [](const std::string& l) { return l.rfind("Host: ", 0) == 0; });
    return lines;
}

std::string bytes_text(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

struct TextAfterCase final {
    const char* text;
    const char* delimiter;
    int start;
    bool ignore_case;
    const char* expected;
};

TEST(WebText, TextAfterSearchesBackwardsFromTheEndOrForwardsFromAPosition) {
    const std::vector<TextAfterCase> cases = {
        {"a: b: c", ": ", 0, false, "c"},     // the last occurrence
        {"a: b: c", ": ", 3, false, "b: c"},  // the last one within the first 4 bytes
        {"a: b: c", ": ", 1, false, "c"},     // ends exactly at the limit
        {"a: b: c", ": ", 2, false, "b: c"},  // one byte short of it
        {"a: b: c", ": ", -1, false, "b: c"}, // forwards from the first byte
        {"a: b: c", ": ", -3, false, "c"},
        {"a: b: c", ": ", 9, false, ""},  // nothing left to search
        {"a: b: c", ": ", -9, false, ""}, // starts past the end
        {"Name: v", "name: ", 0, false, ""},
        {"Name: v", "name: ", 0, true, "v"},
        {"abc", "", 0, false, ""},
        {"\xD6\xD0xA", "\xD0x", 0, false, ""}, // never from the second byte of a character
    };
    for (const TextAfterCase& c : cases) {
        EXPECT_EQ(text_after(c.text, c.delimiter, c.start, c.ignore_case), c.expected)
            << c.text << " / " << c.delimiter << " / " << c.start;
    }
}

TEST(WebText, HeaderValueReadsTheFirstLineThatStartsWithTheName) {
    const Text block = "Host: a\r\nConnection: keep-alive\r\nConnection: close\r\nX-Time: 12: 30";
    EXPECT_EQ(header_value(block, "Connection"), "keep-alive");
    EXPECT_EQ(header_value(block, "connection"), "") << "names compare case-sensitively";
    EXPECT_EQ(header_value(block, "Conn"), "") << "the line matches, but has no \"Conn: \"";
    EXPECT_EQ(header_value(block, "X-Time"), "12: 30");
    EXPECT_EQ(header_value(block, "Accept"), "");
    EXPECT_EQ(header_value("", "Host"), "");
}

TEST(WebFetchApi, AnAddressItCannotSplitFails701AndWritesOnlyTheStatus) {
    const int depth = co_initialize_depth();
    for (const char* url :
         {"encode=text&charset=utf-8", "", "ftp://127.0.0.1/x", "http://", "http://:80/",
          "http://127.0.0.1:99999/", "http://127.0.0.1:8x/", "http://bad host/"}) {
        Fetch f;
        EXPECT_EQ(f.run(url), "") << url;
        EXPECT_EQ(f.status_text, gb("701 解析URL地址失败!")) << url;
        f.expect_other_outputs_untouched(url);
    }
    EXPECT_EQ(co_initialize_depth(), depth);
}

struct VerbCase final {
    std::optional<int> method;
    const char* verb;
    bool form_type;
};

TEST(WebFetchApi, SendsTheVerbOfTheMethodNumberWithTheDefaultLines) {
    RawListener server;
    ASSERT_TRUE(server.ok());
    const std::vector<VerbCase> cases = {
        {std::nullopt, "GET", false},
        {0, "GET", false},
        {1, "POST", true},
        {2, "HEAD", false},
        {3, "PUT", false},
        {4, "OPTIONS", false},
        {5, "DELETE", false},
        {6, "TRACE", false},
        {7, "CONNECT", false},
        {8, "GET", false},
        {-1, "GET", false},
    };
    for (const VerbCase& c : cases) {
        Fetch f;
        f.method = c.method;
        f.run(server.url("/v?x=1"));
        EXPECT_EQ(f.status_text, "200 OK") << c.verb;
        const auto r = server.last_request();
        ASSERT_TRUE(r) << c.verb;
        EXPECT_EQ(r->request_line(), std::string(c.verb) + " /v?x=1 HTTP/1.1");
        std::vector<std::string> expected = kDefaultLines;
        if (c.form_type) {
            expected.insert(expected.end() - 1, "Content-Type: application/x-www-form-urlencoded");
        }
        std::vector<std::string> lines = lines_without_host(*r);
        std::erase_if(lines, [](const std::string& l) { return l == "Content-Length: 0"; });
        EXPECT_EQ(lines, expected) << c.verb << ": the defaults in order, nothing of libcurl's";
    }
}

TEST(WebFetchApi, SendsTheBodyBytesOverTheText) {
    RawListener server;
    ASSERT_TRUE(server.ok());
    Fetch text;
    text.method = 1;
    text.post_text = gb("a=1&b=中");
    text.run(server.url("/p"));
    EXPECT_EQ(server.last_request()->body, gb("a=1&b=中"));

    Fetch bytes;
    bytes.method = 3;
    bytes.post_text = "ignored";
    bytes.post_bytes = Bytes{'x', 0, 'y', 0xFF};
    bytes.run(server.url("/p"));
    EXPECT_EQ(server.last_request()->body, std::string("x\0y\xFF", 4));
    EXPECT_EQ(server.last_request()->header("Content-Length"), "4");
}

struct HeaderCase final {
    const char* what;
    std::optional<Text> extra;
    std::optional<bool> add_defaults;
    std::optional<bool> normalise;
    std::vector<std::string> expected;
};

TEST(WebFetchApi, BuildsTheHeaderBlockFromTheCallersLinesAndTheDefaults) {
    RawListener server;
    ASSERT_TRUE(server.ok());
    auto with = [](std::vector<std::string> first, std::vector<std::string> rest) {
        first.insert(first.end(), rest.begin(), rest.end());
        return first;
    };
    const std::vector<HeaderCase> cases = {
        {"a user agent in any case replaces the default one",
         Text("uSER-aGENT: mine"),
         {},
         {},
         with({"USER-AGENT: mine"}, {kDefaultLines.begin() + 1, kDefaultLines.end()})},
        {"names are normalised",
         Text("x-requested-with: 1\r\naccept: */*"),
         {},
         {},
         with({"X-Requested-With: 1", "Accept: */*", kDefaultLines[0]},
              {kDefaultLines.begin() + 2, kDefaultLines.end()})},
        {"names kept as given", Text("x-one: 1"), {}, false, with({"x-one: 1"}, kDefaultLines)},
        {"Connection: keep-alive goes", Text("Connection: keep-alive"), {}, {}, kDefaultLines},
        {"another connection value stays",
         Text("Connection: close"),
         {},
         {},
         with({"Connection: close"}, kDefaultLines)},
        {"no defaults", Text("X-Only: 1"), false, {}, {"X-Only: 1"}},
        {"no defaults and no lines", std::nullopt, false, {}, {}},
        {"a line without a colon is dropped", Text("junk\r\nX-A: 1"), false, {}, {"X-A: 1"}},
    };
    for (const HeaderCase& c : cases) {
        Fetch f;
        f.extra_headers = c.extra;
        f.add_default_headers = c.add_defaults;
        f.normalise_header_names = c.normalise;
        f.run(server.url("/h"));
        EXPECT_EQ(f.status_text, "200 OK") << c.what;
        EXPECT_EQ(lines_without_host(*server.last_request()), c.expected) << c.what;
    }
}

TEST(WebFetchApi, AMalformedHeaderBlockFails710) {
    for (const char* block : {"no colon here", ": no name", "X-Bad\rLine: 1"}) {
        Fetch f;
        f.extra_headers = Text(block);
        f.normalise_header_names = false;
        EXPECT_EQ(f.run("http://127.0.0.1:9/"), "") << block;
        EXPECT_EQ(f.status_text, gb("710 设置协议头失败!")) << block;
        f.expect_other_outputs_untouched(block);
    }
}

struct CookieSendCase final {
    const char* what;
    Text send_cookies;
    std::optional<Text> extra;
    std::string expected_line;
};

TEST(WebFetchApi, SendsTheCallersCookiesUnlessTheBlockHasACookieLine) {
    RawListener server;
    ASSERT_TRUE(server.ok());
    const std::vector<CookieSendCase> cases = {
        {"bare pairs", "a=1; b=2", std::nullopt, "a=1; b=2"},
        {"a whole cookie line", "Cookie: x=9", std::nullopt, "x=9"},
        {"the block's line wins", "a=1", Text("cookie: c=3"), "c=3"},
        {"none", "", std::nullopt, ""},
    };
    for (const CookieSendCase& c : cases) {
        Fetch f;
        f.send_cookies = c.send_cookies;
        f.extra_headers = c.extra;
        f.run(server.url("/c"));
        const auto r = server.last_request();
        EXPECT_EQ(r->header("Cookie"), c.expected_line) << c.what;
        EXPECT_LE(r->header_count("Cookie"), 1u) << c.what;
    }
}

struct CookieCollectCase final {
    const char* what;
    Text returned_before;
    Text send_cookies;
    std::optional<bool> merge;
    Text returned_after;
    Text send_after;
};

TEST(WebFetchApi, CollectsSetCookieItemsAfterWhatTheCallerHad) {
    RawListener server(RawListener::response(
        200, "OK", "cookies",
        {"Set-Cookie: a=1; path=/; HttpOnly", "set-cookie: low=1", "Set-Cookie: b=2"}));
    ASSERT_TRUE(server.ok());
    const std::vector<CookieCollectCase> cases = {
        {"from nothing", "", "", {}, "a=1; b=2", ""},
        {"after the caller's list", "x=0", "", {}, "x=0; a=1; b=2", ""},
        {"after a list ending in a separator", "x=0; ", "", {}, "x=0; a=1; b=2", ""},
        {"merged with what was sent", "", "a=0; z=9", {}, "a=1; b=2; z=9", "a=1; b=2; z=9"},
        {"not merged on request", "", "a=0", false, "a=1; b=2", "a=0"},
    };
    for (const CookieCollectCase& c : cases) {
        Fetch f;
        f.returned_cookies = c.returned_before;
        f.send_cookies = c.send_cookies;
        f.merge_cookies = c.merge;
        EXPECT_EQ(f.run(server.url("/")), "cookies") << c.what;
        EXPECT_EQ(f.returned_cookies, c.returned_after) << c.what;
        EXPECT_EQ(f.send_cookies, c.send_after) << c.what;
    }
}

TEST(WebFetchApi, ReportsTheStatusLineTheHeadAndALocationInAnyCase) {
    RawListener server(RawListener::response(404, "Not Found", "gone",
                                             {"X-A: 1", "LOCATION: http://elsewhere/x"}));
    ASSERT_TRUE(server.ok());
    Fetch f;
    EXPECT_EQ(f.run(server.url("/missing")), "gone");
    EXPECT_EQ(f.status_text, "404 Not Found");
    EXPECT_EQ(f.redirect_location, "http://elsewhere/x");
    EXPECT_EQ(f.response_headers, "HTTP/1.1 404 Not Found\r\nX-A: 1\r\nLOCATION: "
                                  "http://elsewhere/x\r\nContent-Length: 4\r\nConnection: "
                                  "close\r\n\r\n");
    EXPECT_EQ(bytes_text(f.response_bytes), "gone");
}

TEST(WebFetchApi, FollowsRedirectsUnlessToldNotTo) {
    LocalServer server;
    ASSERT_TRUE(server.ok());
    server.serve_redirect("/from", 302, "/to");
    server.serve_text("/to", 200, "arrived");

    Fetch follow;
    EXPECT_EQ(follow.run(server.url("/from")), "arrived");
    EXPECT_EQ(follow.status_text, "200 OK");
    EXPECT_EQ(follow.response_headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u)
        << "the head is the final response's";
    EXPECT_EQ(follow.redirect_location, kUntouched);

    Fetch stay;
    stay.no_redirect = true;
    stay.run(server.url("/from"));
    EXPECT_EQ(stay.status_text, "302 Found");
    EXPECT_EQ(stay.redirect_location, "/to");
    EXPECT_EQ(server.request_count(), 3u) << "from, to, and from again";
}

struct CharsetCase final {
    const char* what;
    std::string body; // as sent
    Text expected;    // the result
};

TEST(WebFetchApi, DecodesTheBodyByTheCharsetItsPageDeclares) {
    const std::string utf8_page =
        "<html><head><meta charset=\"utf-8\"></head>\xE4\xB8\xAD\xE6\x96\x87";
    const std::string gbk_page = "<meta http-equiv=\"Content-Type\" content=\"text/html; "
                                 "charset=gbk\">\xD6\xD0\xCE\xC4";
    const std::string big5_page = "<META CHARSET=big5>\xA4\xA4\xA4\xE5";
    const std::string unknown_page = "<meta charset=x-no-such>\xE4\xB8\xAD";
    const std::string bare_utf8 = "\xE4\xB8\xAD\xE6\x96\x87";
    const std::string late_meta = std::string(1100, ' ') + "<meta charset=utf-8>\xE4\xB8\xAD";
    const std::vector<CharsetCase> cases = {
        {"utf-8 declared: converted", utf8_page,
         gb("<html><head><meta charset=\"utf-8\"></head>中文")},
        {"gbk declared: byte for byte", gbk_page, gbk_page},
        {"big5 declared: converted", big5_page, gb("<META CHARSET=big5>中文")},
        {"nothing declared: byte for byte", bare_utf8, bare_utf8},
        {"a charset nobody knows: byte for byte", unknown_page, unknown_page},
        {"a declaration past the first 1024 bytes: byte for byte", late_meta, late_meta},
    };
    LocalServer server;
    ASSERT_TRUE(server.ok());
    for (const CharsetCase& c : cases) {
        server.serve_text("/page", 200, c.body, {}, "text/html");
        Fetch f;
        EXPECT_EQ(f.run(server.url("/page")), c.expected) << c.what;
        EXPECT_EQ(bytes_text(f.response_bytes), c.body) << c.what;
    }
}

TEST(WebFetchApi, AZeroByteEndsTheTextButNotTheBytes) {
    LocalServer server;
    ASSERT_TRUE(server.ok());
    server.serve_text("/z", 200, std::string("ab\0cd", 5));
    Fetch f;
    EXPECT_EQ(f.run(server.url("/z")), "ab");
    EXPECT_EQ(f.response_bytes.size(), 5u);
}

TEST(WebFetchApi, AStalledServerIsAbandonedAfterTheTimeOutWhileTheWindowKeepsPainting) {
    LocalServer server;
    ASSERT_TRUE(server.ok());
    server.serve_stall("/slow", 20s);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(50);

    Fetch f;
    f.timeout_seconds = 1;
    EXPECT_EQ(f.run(server.url("/slow")), "");
    EXPECT_EQ(f.status_text, gb("712 服务器未响应!"));
    f.expect_other_outputs_untouched("stalled");
    EXPECT_GT(ticks, 3) << "events were pumped while waiting";
    server.release_stalls();
}

TEST(WebFetchApi, ABodyThatBreaksOffKeepsTheReadFailureAndWhatArrived) {
    LocalServer server;
    ASSERT_TRUE(server.ok());
    server.serve_stall_mid_body("/half", 100, 20s);
    Fetch f;
    f.timeout_seconds = 1;
    EXPECT_EQ(f.run(server.url("/half")), LocalServer::generated_body(100));
    EXPECT_EQ(f.status_text, gb("713 读取数据失败!"));
    EXPECT_EQ(f.response_headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_EQ(bytes_text(f.response_bytes), LocalServer::generated_body(100));
    server.release_stalls();
}

TEST(WebFetchApi, NoServerListeningFails711) {
    int port = 0;
    {
        RawListener gone;
        port = gone.port();
    }
    Fetch f;
    EXPECT_EQ(f.run("http://127.0.0.1:" + std::to_string(port) + "/"), "");
    EXPECT_EQ(f.status_text, gb("711 发送请求失败!"));
    f.expect_other_outputs_untouched("refused");
}

TEST(WebFetchApi, HttpsWorksWithATrustedCertificateAndFailsWithAnyOther) {
    ASSERT_TRUE(test::test_certificates().ok) << test::test_certificates().error;
    TrustTestCa trust;
    {
        LocalServer server(Scheme::Https, ServerCert::Trusted);
        ASSERT_TRUE(server.ok());
        server.serve_text("/q", 200, "secure");
        Fetch f;
        EXPECT_EQ(f.run(server.url("/q")), "secure");
        EXPECT_EQ(f.status_text, "200 OK");
    }
    for (const ServerCert cert :
         {ServerCert::SelfSigned, ServerCert::Expired, ServerCert::WrongHost}) {
        LocalServer server(Scheme::Https, cert);
        ASSERT_TRUE(server.ok());
        server.serve_text("/q", 200, "must not arrive");
        Fetch f;
        EXPECT_EQ(f.run(server.url("/q")), "") << static_cast<int>(cert);
        EXPECT_EQ(f.status_text, gb("711 发送请求失败!")) << static_cast<int>(cert);
        f.expect_other_outputs_untouched("bad certificate");
        EXPECT_EQ(server.request_count(), 0u);
    }
}

TEST(WebFetchApi, HandsCredentialsToTheServerAndTheProxy) {
    RawListener proxy;
    ASSERT_TRUE(proxy.ok());
    Fetch f;
    f.proxy = proxy.address();
    f.user_name = "user";
    f.password = "secret";
    f.proxy_user_name = "puser";
    f.proxy_password = "psecret";
    EXPECT_EQ(f.run("http://quote.invalid/?c=a"), "raw");
    const auto r = proxy.last_request();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->request_line(), "GET http://quote.invalid/?c=a HTTP/1.1");
    EXPECT_EQ(r->header("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
    EXPECT_EQ(r->header("Proxy-Authorization"), "Basic cHVzZXI6cHNlY3JldA==");

    Fetch half;
    half.user_name = "user"; // a user name without a password sends nothing
    RawListener server;
    ASSERT_TRUE(server.ok());
    half.run(server.url("/"));
    EXPECT_FALSE(server.last_request()->header_count("Authorization"));
}

TEST(WebFetchApi, AnEmptyPathKeepsItsQuery) {
    RawListener server;
    ASSERT_TRUE(server.ok());
    Fetch f;
    f.run("http://127.0.0.1:" + std::to_string(server.port()) + "?encode=text&charset=utf-8");
    EXPECT_EQ(server.last_request()->request_line(), "GET /?encode=text&charset=utf-8 HTTP/1.1");
}

} // namespace
} // namespace zorvik
