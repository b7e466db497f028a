// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/web_fetch_object.h"

#include "platform/automation.h"
#include "platform/request_object.h"
#include "support/server/raw_listener.h"
#include "support/server/test_server.h"
#include "support/trust_test_ca.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik {
namespace {

using test::LocalServer;
using test::RawListener;
using test::Scheme;
using test::ServerCert;
using namespace std::chrono_literals;

const std::string kUserAgent = "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
const std::string kFormType = "Content-Type: application/x-www-form-urlencoded";

std::string text_of_bytes(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// --- a recording stand-in for the request object ---------------------------------------------

// One member use, its arguments written out: numbers and logicals as text, byte arrays as
// "bytes:" and their content, the empty variant as "<empty>".
struct Call final {
    std::string member;
    std::vector<std::string> args;
    bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Call& c) {
    os << c.member << "(";
    for (std::size_t i = 0; i < c.args.size(); ++i) {
        os << (i ? ", " : "") << "'" << c.args[i] << "'";
    }
    return os << ")";
}

std::string describe(const Variant& v) {
    switch (v.kind()) {
    case Variant::Kind::Empty:
        return "<empty>";
    case Variant::Kind::Bool:
        return v.as_bool() ? "true" : "false";
    case Variant::Kind::Bytes:
        return "bytes:" + text_of_bytes(v.as_bytes());
    default:
        return to_text(v);
    }
}

class RecordingRequest final : public AutomationObject {
public:
    InvokeResult invoke(InvokeKind kind, std::string_view member,
                        std::span<const Variant> args) override {
        Call call{std::string(member) + (kind == InvokeKind::Put ? "=" : ""), {}};
        for (const auto& a : args) {
            call.args.push_back(describe(a));
        }
        calls.push_back(call);
        if (same_member(member, "Send")) {
            sent = true;
            return send_fails ? InvokeResult::failure("no network") : InvokeResult::success();
        }
        const bool can_read = sent && !send_fails;
        if (same_member(member, "ResponseBody")) {
            return can_read ? InvokeResult::success(Variant(bytes_of(body)))
                            : InvokeResult::failure("no response");
        }
        if (same_member(member, "ResponseHeaderBytes")) {
            return can_read ? InvokeResult::success(Variant(bytes_of(headers)))
                            : InvokeResult::failure("no response");
        }
        if (same_member(member, "Status")) {
            return can_read ? InvokeResult::success(Variant(status))
                            : InvokeResult::failure("no response");
        }
        return InvokeResult::success();
    }

    // Only the calls of `member`.
    std::vector<Call> of(std::string_view member) const {
        std::vector<Call> out;
        for (const auto& c : calls) {
            if (c.member == member) {
                out.push_back(c);
            }
        }
        return out;
    }
    // The (name, value) of every SetRequestHeader, in order. Values go as byte arrays, so
    // they reach the server as the caller wrote them.
    std::vector<std::pair<std::string, std::string>> request_headers() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& c : of("SetRequestHeader")) {
            const std::string& value = c.args.at(1);
            EXPECT_EQ(value.rfind("bytes:", 0), 0u) << c;
            out.emplace_back(c.args.at(0), value.substr(std::min<std::size_t>(6, value.size())));
        }
        return out;
    }

    std::vector<Call> calls;
    bool sent = false;
    bool send_fails = false;
    std::string body = "reply";
    std::string headers = "Content-Type: text/plain\r\n";
    std::int32_t status = 200;
};

// Puts the recording object under the request object's ProgID for one test.
class FakeRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        real_factory_ = unregister_prog_id(kRequestObjectProgId);
        register_prog_id(kRequestObjectProgId, [this] {
            ++created;
            return fake;
        });
    }
    void TearDown() override {
        unregister_prog_id(kRequestObjectProgId);
        if (real_factory_) {
            register_prog_id(kRequestObjectProgId, real_factory_);
        }
    }

    std::shared_ptr<RecordingRequest> fake = std::make_shared<RecordingRequest>();
    int created = 0;

private:
    ObjectFactory real_factory_;
};

const std::string kUrl = "http://example.invalid/music";

using Headers = std::vector<std::pair<std::string, std::string>>;

Headers default_headers(bool post) {
    Headers h = {{"Accept", "*/*"},
                 {"Referer", kUrl},
                 {"Accept-Language", "zh-cn"},
                 {"User-Agent", "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)"}};
    if (post) {
        h.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    }
    return h;
}

TEST_F(FakeRequestTest, DrivesTheObjectInTheDocumentedOrder) {
    Text send_cookies = "s=1";
    Text returned;
    fake->headers = "Set-Cookie: t=2; path=/\r\n";
    const Bytes body = web_fetch_object({.url = kUrl,
                                         .method = 1,
                                         .post_text = "a=1",
                                         .send_cookies = &send_cookies,
                                         .returned_cookies = &returned,
                                         .no_redirect = true,
                                         .proxy = "127.0.0.1:3128",
                                         .timeout_seconds = 5,
                                         .proxy_user_name = "u",
                                         .proxy_password = "p"});
    EXPECT_EQ(text_of_bytes(body), "reply");
    const std::vector<Call> expected = {
        {"SetTimeouts", {"5000", "5000", "5000", "5000"}},
        {"SetProxy", {"2", "127.0.0.1:3128"}},
        {"Open", {"POST", kUrl, "false"}},
        {"Option=", {"6", "0"}},
        {"Option=", {"4", "13056"}},
        {"SetCredentials", {"u", "p", "1"}},
        {"SetRequestHeader", {"Proxy-Authorization", "bytes:Basic dTpw"}},
        {"SetRequestHeader", {"Cookie", "bytes:s=1"}},
        {"SetRequestHeader", {"Accept", "bytes:*/*"}},
        {"SetRequestHeader", {"Referer", "bytes:" + kUrl}},
        {"SetRequestHeader", {"Accept-Language", "bytes:zh-cn"}},
        {"SetRequestHeader",
         {"User-Agent", "bytes:Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)"}},
        {"SetRequestHeader", {"Content-Type", "bytes:application/x-www-form-urlencoded"}},
        {"Send", {"a=1"}},
        {"ResponseBody", {}},
        {"ResponseHeaderBytes", {}},
        {"Status", {}},
    };
    EXPECT_EQ(fake->calls, expected);
    EXPECT_EQ(returned, "t=2; s=1");
    EXPECT_EQ(send_cookies, "t=2; s=1");
    EXPECT_EQ(fake.use_count(), 1) << "the routine's reference is released";
    EXPECT_EQ(co_initialize_depth(), 0);
}

TEST_F(FakeRequestTest, MethodNumbersPickTheVerb) {
    struct Case {
        std::optional<int> method;
        std::string verb;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "GET"}, {0, "GET"},       {1, "POST"},  {2, "HEAD"},    {3, "PUT"},
        {4, "OPTIONS"},        {5, "DELETE"},    {6, "TRACE"}, {7, "CONNECT"}, {8, "GET"},
        {-1, "GET"},           {1 << 30, "GET"},
    };
    for (const auto& c : cases) {
        fake->calls.clear();
        web_fetch_object(kUrl, c.method);
        const auto opens = fake->of("Open");
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].args, (std::vector<std::string>{c.verb, kUrl, "false"}));
        EXPECT_EQ(fake->request_headers(), default_headers(c.verb == "POST")) << c.verb;
    }
}

// The default Referer goes to every server the request reaches, redirects included: no user
// name or password in it, and no fragment.
TEST_F(FakeRequestTest, TheDefaultRefererLeavesOutUserInfoAndFragment) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://u:pw@example.invalid/music", "http://example.invalid/music"},
        {"https://user@example.invalid:8443/a?b=1", "https://example.invalid:8443/a?b=1"},
        {"http://a@b:c@example.invalid", "http://example.invalid"},
        {"http://example.invalid/p#top", "http://example.invalid/p"},
        {"http://u:p@example.invalid/x?mail=a@b#f@g", "http://example.invalid/x?mail=a@b"},
        {"http://example.invalid/at@path", "http://example.invalid/at@path"},
        {"http://[::1]:8080/x", "http://[::1]:8080/x"},
        // A trail byte 0x40 ('@') of a two-byte character is no separator.
        {"http://example.invalid/\x81\x40", "http://example.invalid/\x81\x40"},
    };
    for (const auto& [url, referer] : cases) {
        SCOPED_TRACE(url);
        fake->calls.clear();
        web_fetch_object(url);
        const auto headers = fake->request_headers();
        ASSERT_EQ(headers.size(), 4u);
        EXPECT_EQ(headers[1], (std::pair<std::string, std::string>{"Referer", referer}));
    }
}

TEST_F(FakeRequestTest, TimeoutSecondsBecomeFourEqualTimeouts) {
    struct Case {
        std::optional<int> seconds;
        std::optional<std::string> ms; // nullopt: SetTimeouts is not called
    };
    const std::vector<Case> cases = {
        {std::nullopt, "15000"},
        {0, "15000"},
        {-5, "15000"},
        {1, "1000"},
        {5, "5000"},
        {-1, std::nullopt},
        {3000000, std::to_string(std::numeric_limits<std::int32_t>::max())}, // no overflow
    };
    for (const auto& c : cases) {
        fake->calls.clear();
        web_fetch_object({.url = kUrl, .timeout_seconds = c.seconds});
        const auto calls = fake->of("SetTimeouts");
        if (!c.ms) {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        ASSERT_EQ(calls.size(), 1u) << c.seconds.value_or(0);
        EXPECT_EQ(calls[0].args, std::vector<std::string>(4, *c.ms));
    }
}

TEST_F(FakeRequestTest, CompletesAndNormalisesTheHeaderBlock) {
    struct Case {
        const char* what;
        std::optional<Text> extra;
        bool defaults;
        bool normalise;
        Headers sent;
        std::optional<Text> written_back;
    };
    const Headers d = default_headers(false);
    const Text d_block =
        "Accept: */*\r\nReferer: " + kUrl + "\r\nAccept-Language: zh-cn\r\n" + kUserAgent;
    const std::vector<Case> cases = {
        {"empty block", "", true, true, d, d_block},
        {"not given", std::nullopt, true, true, d, std::nullopt},
        {"substring X-Accept suppresses Accept",
         "X-Accept: 1",
         true,
         true,
         {{"X-Accept", "1"}, d[1], d[2], d[3]},
         "X-Accept: 1\r\nReferer: " + kUrl + "\r\nAccept-Language: zh-cn\r\n" + kUserAgent},
        {"lower-case referer suppresses Referer",
         "referer: x",
         true,
         true,
         {{"Referer", "x"}, d[0], d[2], d[3]},
         "Referer: x\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n" + kUserAgent},
        {"keep-alive normalised and skipped", "connection: keep-alive", true, true, d,
         "Connection: keep-alive\r\n" + d_block},
        {"keep-alive not normalised is sent",
         "connection: keep-alive",
         true,
         false,
         {{"connection", "keep-alive"}, d[0], d[1], d[2], d[3]},
         "connection: keep-alive\r\n" + d_block},
        {"Connection: close is sent",
         "Connection: close",
         true,
         true,
         {{"Connection", "close"}, d[0], d[1], d[2], d[3]},
         "Connection: close\r\n" + d_block},
        {"one line is set whatever its name",
         "Connection: keep-alive",
         false,
         true,
         {{"Connection", "keep-alive"}},
         "Connection: keep-alive"},
        {"nothing at all", "", false, true, {}, ""},
        {"colon-less lines set nothing",
         "garbage\r\nx-a: 1\r\n\r\nmore garbage",
         false,
         false,
         {{"x-a", "1"}},
         "garbage\r\nx-a: 1\r\n\r\nmore garbage"},
        {"without normalisation the leading CR LF stays", "", true, false, d, "\r\n" + d_block},
    };
    for (const auto& c : cases) {
        fake->calls.clear();
        Text extra = c.extra.value_or("");
        web_fetch_object({.url = kUrl,
                          .extra_headers = c.extra ? &extra : nullptr,
                          .add_default_headers = c.defaults,
                          .normalise_header_names = c.normalise});
        EXPECT_EQ(fake->request_headers(), c.sent) << c.what;
        if (c.written_back) {
            EXPECT_EQ(extra, *c.written_back) << c.what;
        }
    }
}

TEST_F(FakeRequestTest, CookiesAreSentCollectedAndMerged) {
    struct Case {
        const char* what;
        std::optional<Text> send; // nullopt: not given
        bool merge;
        std::string response_headers;
        std::optional<std::string> cookie_header; // nullopt: no Cookie call
        Text returned;
        std::optional<Text> send_after;
    };
    const std::string two = "Set-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\n";
    const std::vector<Case> cases = {
        {"not given: no Cookie header", std::nullopt, true, two, std::nullopt, "a=1; b=2",
         std::nullopt},
        {"empty: an empty Cookie header", "", true, "", "", "", ""},
        {"only exact Set-Cookie with ': '", std::nullopt, true,
         "set-cookie: x=1\r\nSet-Cookie:y=2\r\nSET-COOKIE: z=3\r\nSet-Cookie: ok=1\r\n",
         std::nullopt, "ok=1", std::nullopt},
        {"received beats sent, deleted drops", "a=1; b=2", true,
         "Set-Cookie: b=3\r\nSet-Cookie: c=deleted\r\n", "a=1; b=2", "b=3; a=1", "b=3; a=1"},
        {"no merge leaves the sent list", "a=1; b=2", false,
         "Set-Cookie: b=3\r\nSet-Cookie: c=deleted\r\n", "a=1; b=2", "b=3; c=deleted", "a=1; b=2"},
        {"'Cookie:' removed, nothing trimmed", "Cookie: a=1", false, "", " a=1", "", " a=1"},
        {"'Cookie:' removed then merged", "cookie: a=1;", true, two, " a=1;", "a=1; b=2",
         "a=1; b=2"},
    };
    for (const auto& c : cases) {
        fake->calls.clear();
        fake->headers = c.response_headers;
        Text send = c.send.value_or("");
        Text returned = "caller's old value";
        web_fetch_object({.url = kUrl,
                          .send_cookies = c.send ? &send : nullptr,
                          .returned_cookies = &returned,
                          .merge_cookies = c.merge});
        std::optional<std::string> cookie_header;
        for (const auto& [name, value] : fake->request_headers()) {
            if (name == "Cookie") {
                cookie_header = value;
            }
        }
        EXPECT_EQ(cookie_header, c.cookie_header) << c.what;
        EXPECT_EQ(returned, c.returned) << c.what;
        if (c.send_after) {
            EXPECT_EQ(send, *c.send_after) << c.what;
        }
    }
}

TEST_F(FakeRequestTest, ProxyCredentialsFollowTheTarget) {
    struct Case {
        const char* what;
        Text proxy, user;
        std::optional<int> target;
        std::vector<Call> expected; // SetProxy, SetCredentials and Proxy-Authorization calls
    };
    const Call set_proxy{"SetProxy", {"2", "p:1"}};
    const std::vector<Case> cases = {
        {"no proxy: the user is ignored", "", "u", std::nullopt, {}},
        {"no user: no credentials", "p:1", "", std::nullopt, {set_proxy}},
        {"for the proxy",
         "p:1",
         "u",
         std::nullopt,
         {set_proxy,
          {"SetCredentials", {"u", "pw", "1"}},
          {"SetRequestHeader", {"Proxy-Authorization", "bytes:Basic dTpwdw=="}}}},
        {"for the server", "p:1", "u", 0, {set_proxy, {"SetCredentials", {"u", "pw", "0"}}}},
    };
    for (const auto& c : cases) {
        fake->calls.clear();
        web_fetch_object({.url = kUrl,
                          .proxy = c.proxy,
                          .proxy_user_name = c.user,
                          .proxy_password = "pw",
                          .credential_target = c.target});
        std::vector<Call> got;
        for (const auto& call : fake->calls) {
            if (call.member == "SetProxy" || call.member == "SetCredentials" ||
                (call.member == "SetRequestHeader" && call.args[0] == "Proxy-Authorization")) {
                got.push_back(call);
            }
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST_F(FakeRequestTest, PostBytesWinOverPostText) {
    struct Case {
        std::optional<Text> text;
        std::optional<Bytes> bytes;
        std::string sent;
    };
    const std::vector<Case> cases = {
        {"text", Bytes{'b', 'y'}, "bytes:by"},
        {"text", Bytes{}, "text"},
        {std::nullopt, Bytes{'x', 0, 'y'}, std::string("bytes:x\0y", 9)},
        {std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        fake->calls.clear();
        web_fetch_object({.url = kUrl, .method = 1, .post_text = c.text, .post_bytes = c.bytes});
        const auto sends = fake->of("Send");
        ASSERT_EQ(sends.size(), 1u);
        EXPECT_EQ(sends[0].args, std::vector<std::string>{c.sent});
    }
}

TEST_F(FakeRequestTest, AnObjectThatCannotBeCreatedLeavesEveryArgumentAlone) {
    ScopedProgIdRemoval removed(kRequestObjectProgId);
    Text send = "Cookie: a=1";
    Text returned = "r";
    Text extra = "x-a: 1";
    Text headers = "h";
    int status = 42;
    const Bytes body = web_fetch_object({.url = kUrl,
                                         .send_cookies = &send,
                                         .returned_cookies = &returned,
                                         .extra_headers = &extra,
                                         .response_headers = &headers,
                                         .status_code = &status});
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(send, "Cookie: a=1");
    EXPECT_EQ(returned, "r");
    EXPECT_EQ(extra, "x-a: 1");
    EXPECT_EQ(headers, "h");
    EXPECT_EQ(status, 42);
    EXPECT_EQ(co_initialize_depth(), 0);
    EXPECT_EQ(created, 0);
}

TEST_F(FakeRequestTest, AFailedSendGivesEmptyResultsAndTheRewrittenSentList) {
    fake->send_fails = true;
    Text send = "a=1; b=deleted; a=1;";
    Text returned = "r";
    Text headers = "h";
    int status = 42;
    const Bytes body = web_fetch_object({.url = kUrl,
                                         .send_cookies = &send,
                                         .returned_cookies = &returned,
                                         .response_headers = &headers,
                                         .status_code = &status});
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(headers, "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(returned, "a=1");
    EXPECT_EQ(send, "a=1");
    EXPECT_EQ(co_initialize_depth(), 0);
}

TEST_F(FakeRequestTest, ALentObjectIsUsedAndStaysTheCallers) {
    auto own = std::make_shared<RecordingRequest>();
    ObjectRef lent = own;
    web_fetch_object({.url = kUrl, .request_object = lent});
    EXPECT_EQ(created, 0);
    EXPECT_FALSE(own->of("Send").empty());
    EXPECT_EQ(own.use_count(), 2) << "the caller's references only";

    // A lent empty reference reaches every step, each failing quietly.
    int status = 42;
    Text headers = "h";
    EXPECT_TRUE(web_fetch_object({.url = kUrl,
                                  .response_headers = &headers,
                                  .status_code = &status,
                                  .request_object = ObjectRef()})
                    .empty());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(headers, "");
    EXPECT_EQ(created, 0);
}

// --- the real request object against local servers ------------------------------------------

class WebFetchObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::test_certificates().ok) << test::test_certificates().error;
    }

    test::TrustTestCa trust_ca_;
};

TEST_F(WebFetchObjectTest, PostsTheFormWithTheDefaultHeadersInOrder) {
    RawListener server(RawListener::response(200, "OK", "{\"data\":[]}"));
    ASSERT_TRUE(server.ok());
    const std::string url = server.url("/music");
    int status = 0;
    const Bytes body = web_fetch_object(
        {.url = url, .method = 1, .post_text = "input=x&page=1", .status_code = &status});
    EXPECT_EQ(text_of_bytes(body), "{\"data\":[]}");
    EXPECT_EQ(status, 200);

    const auto got = server.last_request();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->request_line(), "POST /music HTTP/1.1");
    EXPECT_EQ(got->body, "input=x&page=1");
    std::vector<std::string> ours;
    for (const auto& line : got->header_lines()) {
        if (line.rfind("Host:", 0) != 0 && line.rfind("Content-Length:", 0) != 0) {
            ours.push_back(line);
        }
    }
    EXPECT_EQ(ours, (std::vector<std::string>{"Accept: */*", "Referer: " + url,
                                              "Accept-Language: zh-cn", kUserAgent, kFormType}));
}

TEST_F(WebFetchObjectTest, CookiesTravelBothWays) {
    LocalServer server;
    server.serve_set_cookies("/login", {"sid=abc; Path=/; HttpOnly", "old=deleted", "lang=zh"});
    Text send = "old=1; keep=2";
    Text returned;
    Text headers;
    web_fetch_object({.url = server.url("/login"),
                      .send_cookies = &send,
                      .returned_cookies = &returned,
                      .response_headers = &headers});
    EXPECT_EQ(server.last_request()->header("Cookie"), "old=1; keep=2");
    EXPECT_NE(headers.find("Set-Cookie: sid=abc; Path=/; HttpOnly\r\n"), std::string::npos)
        << headers;
    EXPECT_EQ(returned, "sid=abc; lang=zh; keep=2");
    EXPECT_EQ(send, returned);
}

// Header and cookie bytes that are not UTF-8 (here GBK "中文") come back and go out exactly as
// they were, both ways.
TEST_F(WebFetchObjectTest, HeaderAndCookieBytesPassThroughUnchanged) {
    const std::string gbk = "\xD6\xD0\xCE\xC4";
    const std::string utf8 = "\xE4\xB8\xAD";
    RawListener server(RawListener::response(
        200, "OK", "ok",
        {"Set-Cookie: n=" + gbk, "X-Name: " + gbk, "X-Utf8: " + utf8, "X-Latin: \xFF"}));
    ASSERT_TRUE(server.ok());
    Text send;
    Text returned;
    Text headers;
    web_fetch_object({.url = server.url("/"),
                      .send_cookies = &send,
                      .returned_cookies = &returned,
                      .response_headers = &headers});
    EXPECT_EQ(returned, "n=" + gbk);
    for (const std::string& line :
         {"X-Name: " + gbk, "X-Utf8: " + utf8, std::string("X-Latin: \xFF")}) {
        EXPECT_NE(headers.find(line + "\r\n"), std::string::npos) << line;
    }

    Text extra = "X-Title: " + gbk;
    web_fetch_object({.url = server.url("/"), .send_cookies = &send, .extra_headers = &extra});
    const auto got = server.last_request();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->header("Cookie"), "n=" + gbk);
    EXPECT_EQ(got->header("X-Title"), gbk);
}

// Credentials in the address are the first server's business: the Referer leaves them out,
// also after a redirect to another server, which gets neither them nor an Authorization.
TEST_F(WebFetchObjectTest, CredentialsInTheAddressReachNoRefererAndNoOtherServer) {
    RawListener other(RawListener::response(200, "OK", "other"));
    RawListener first(
        RawListener::response(302, "Found", "", {"Location: " + other.url("/there")}));
    ASSERT_TRUE(first.ok() && other.ok());
    const std::string plain = first.url("/here?q=1");
    const std::string with_user = "http://u:pw@" + plain.substr(7);

    EXPECT_EQ(text_of_bytes(web_fetch_object(with_user)), "other");

    const auto asked = first.last_request();
    const auto redirected = other.last_request();
    ASSERT_TRUE(asked && redirected);
    EXPECT_EQ(asked->header("Referer"), plain);
    EXPECT_EQ(asked->header("Authorization"), "Basic dTpwdw==");
    EXPECT_EQ(redirected->header("Referer"), plain);
    EXPECT_EQ(redirected->header_count("Authorization"), 0u);
}

TEST_F(WebFetchObjectTest, AnErrorPageComesBackWithItsStatus) {
    LocalServer server;
    server.serve_text("/gone", 404, "no such page");
    server.serve_text("/boom", 500, "server error");
    for (const auto& [path, code, page] :
         {std::tuple{"/gone", 404, "no such page"}, std::tuple{"/boom", 500, "server error"}}) {
        int status = 0;
        EXPECT_EQ(
            text_of_bytes(web_fetch_object({.url = server.url(path), .status_code = &status})),
            page);
        EXPECT_EQ(status, code);
    }
}

TEST_F(WebFetchObjectTest, RedirectsAreFollowedUnlessRefused) {
    LocalServer server;
    server.serve_redirect("/old", 302, "/new");
    server.serve_text("/new", 200, "new page");
    int status = 0;
    EXPECT_EQ(text_of_bytes(web_fetch_object({.url = server.url("/old"), .status_code = &status})),
              "new page");
    EXPECT_EQ(status, 200);

    Text headers;
    EXPECT_EQ(text_of_bytes(web_fetch_object({.url = server.url("/old"),
                                              .response_headers = &headers,
                                              .status_code = &status,
                                              .no_redirect = true})),
              "moved");
    EXPECT_EQ(status, 302);
    EXPECT_NE(headers.find("Location: /new"), std::string::npos);
}

TEST_F(WebFetchObjectTest, FailuresGiveEmptyResults) {
    LocalServer server;
    server.serve_generated("/huge", kMaxResponseBodyBytes + 1, /*chunked=*/true);
    server.serve_stall("/silent", 60s);
    LocalServer self_signed(Scheme::Https, ServerCert::SelfSigned);
    self_signed.serve_text("/", 200, "untrusted");
    struct Case {
        const char* what;
        std::string url;
    };
    const std::vector<Case> cases = {
        {"a body over the cap", server.url("/huge")},
        {"a server silent past the time-out", server.url("/silent")},
        {"a self-signed certificate", self_signed.url("/")},
        {"an address that is no URL", "not a url"},
    };
    for (const auto& c : cases) {
        int status = 42;
        Text headers = "h";
        Text send = "a=1";
        Text returned = "r";
        const Bytes body = web_fetch_object({.url = c.url,
                                             .send_cookies = &send,
                                             .returned_cookies = &returned,
                                             .response_headers = &headers,
                                             .status_code = &status,
                                             .timeout_seconds = 1});
        EXPECT_TRUE(body.empty()) << c.what;
        EXPECT_EQ(status, 0) << c.what;
        EXPECT_EQ(headers, "") << c.what;
        EXPECT_EQ(returned, "a=1") << c.what << ": the sent list, merged with nothing";
    }
}

TEST_F(WebFetchObjectTest, ATrustedCertificateIsAccepted) {
    LocalServer server(Scheme::Https);
    server.serve_text("/", 200, "secure");
    EXPECT_EQ(text_of_bytes(web_fetch_object(server.url("/"))), "secure");
}

TEST_F(WebFetchObjectTest, TheProxySeesBasicCredentials) {
    RawListener proxy(RawListener::response(200, "OK", "proxied"));
    const Bytes body = web_fetch_object({.url = "http://zorvik.invalid/music",
                                         .proxy = proxy.address(),
                                         .proxy_user_name = "user",
                                         .proxy_password = "p@ss:word"});
    EXPECT_EQ(text_of_bytes(body), "proxied");
    const auto got = proxy.last_request();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->request_line(), "GET http://zorvik.invalid/music HTTP/1.1");
    EXPECT_EQ(got->header_count("Proxy-Authorization"), 1u);
    EXPECT_EQ(got->header("Proxy-Authorization"), "Basic dXNlcjpwQHNzOndvcmQ=");
}

} // namespace
} // namespace zorvik
