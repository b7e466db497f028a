// SPDX-License-Identifier: GPL-3.0-or-later
// Behind a proxy: every request kind (the search, a song and its cover, the quote, and the
// two fetch routines left without a proxy of their own) goes where the environment, the
// settings file or --proxy send it, as recorded by real forwarding proxies; a proxy that
// refuses, wants credentials or cannot reach the service is named in the message; certificates
// and the https -> http rule still hold through a tunnel.

#include "app/application.h"
#include "hostile/quote_press.h"
#include "music/search_request.h"
#include "platform/automation.h"
#include "platform/download.h"
#include "platform/request_object.h"
#include "support/server/forward_proxy.h"
#include "support/server/test_server.h"
#include "support/test_text.h"
#include "support/trust_test_ca.h"
#include "web/web_fetch_api.h"
#include "web/web_fetch_object.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zorvik {
namespace {

using test::ForwardProxy;
using test::LocalServer;
using test::RefusingPort;
using test::Scheme;

const std::string kQuoteUtf8 = "\xE4\xB8\x80\xE8\xA8\x80"; // "一言"

// Sets variables for one case and takes them away again.
class ScopedEnvironment final {
public:
    explicit ScopedEnvironment(std::vector<std::pair<std::string, std::string>> values)
        : values_(std::move(values)) {
        for (const auto& [name, value] : values_) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : values_) {
            ::unsetenv(name.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::string>> values_;
};

// What each request kind came back with: empty when it worked, else what the user was told.
struct Outcomes final {
    std::string search, song, cover, quote;
    bool fetch_object = false;
    bool fetch_api = false;
    ProxyFault object_fault = ProxyFault::None; // the request object's ProxyFailure
    ProxyFailure api_failure;                   // web_fetch_api's
};

class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::test_certificates().ok) << test::test_certificates().error;
        ASSERT_TRUE(service_.ok() && quote_.ok() && env_proxy_.ok() && setting_proxy_.ok() &&
                    line_proxy_.ok() && socks_.ok());
        service_.on("POST", "/music", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"code":200,"data":[],"error":""})", "application/json");
        });
        service_.serve_text("/song.mp3", 200, "song bytes", {}, "audio/mpeg");
        service_.serve_text("/cover.png", 200, "cover bytes", {}, "image/png");
        service_.serve_text("/api", 200, "api", {}, "text/plain");
        quote_.serve_text("/", 200, kQuoteUtf8, {}, "text/plain; charset=utf-8");
        ASSERT_TRUE(folder_.isValid());
    }
    void TearDown() override { set_proxy_policy({}); }

    // "http://localhost:<service port><path>": a name, so no_proxy can name it.
    std::string service_url(const std::string& path) const {
        return "http://localhost:" + std::to_string(service_.port()) + path;
    }
    std::string quote_url() const { return "https://localhost:" + std::to_string(quote_.port()); }

    // The run's policy, as the program chooses it at start.
    ProxyPolicy policy_of(const QStringList& arguments, const std::string& setting) {
        const QString path = folder_.filePath(QStringLiteral("zorvik.conf"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (!setting.empty()) {
            file.write(("[General]\nproxy=" + setting + "\n").c_str());
        }
        file.close();
        const CommandLine line =
            read_command_line(QStringList{QStringLiteral("zorvik")} + arguments, true);
        EXPECT_FALSE(line.exit_code) << line.error.toStdString();
        return chosen_proxy_policy(line, Settings(path));
    }

    // Every request kind once, in this order: search, song, cover, quote, web_fetch_object,
    // web_fetch_api.
    Outcomes run_every_kind(const std::string& service, const std::string& quote) {
        Outcomes out;
        const SearchOutcome search =
            request_search({QString::fromStdString(service + "/music"), "key", "netease", 1});
        out.search = test::utf8(search.failure);
        const QString song = folder_.filePath(QStringLiteral("song.mp3"));
        out.song = test::utf8(download_to_file(service + "/song.mp3", song).message);
        const QString cover = folder_.filePath(QStringLiteral("cover.png"));
        out.cover = test::utf8(download_to_file(service + "/cover.png", cover).message);
        {
            test::QuotePress press(quote + "/?");
            EXPECT_TRUE(press.clipboard_set());
            for (const NoticeRecord& notice : press.notices()) {
                out.quote += test::utf8(notice.text);
            }
        }
        ObjectRef request;
        EXPECT_TRUE(create_object(request, kRequestObjectProgId));
        int status = 0;
        web_fetch_object(
            {.url = service + "/api", .status_code = &status, .request_object = request});
        out.fetch_object = status == 200;
        out.object_fault =
            static_cast<ProxyFault>(to_integer(get_property(request, "ProxyFailure")));
        release(request);
        Text status_text;
        const Text api = web_fetch_api({.url = service + "/api",
                                        .status_text = &status_text,
                                        .proxy_failure = &out.api_failure});
        out.fetch_api = api == "api";
        return out;
    }

    std::vector<std::string> every_target(const std::string& authority_http,
                                          const std::string& authority_tls) const {
        return {"http://" + authority_http + "/music",     "http://" + authority_http + "/song.mp3",
                "http://" + authority_http + "/cover.png", authority_tls,
                "http://" + authority_http + "/api",       "http://" + authority_http + "/api"};
    }

    test::TrustTestCa trust_ca_;
    LocalServer service_;
    LocalServer quote_{Scheme::Https};
    ForwardProxy env_proxy_;
    ForwardProxy setting_proxy_;
    ForwardProxy line_proxy_;
    ForwardProxy socks_{ForwardProxy::Kind::Socks5};
    QTemporaryDir folder_;
};

TEST_F(ProxyTest, EveryRequestGoesWhereTheProxySettingsSay) {
    const std::string service = "localhost:" + std::to_string(service_.port());
    const std::string tls = "localhost:" + std::to_string(quote_.port());
    const std::vector<std::string> all = every_target(service, tls);
    const std::vector<std::string> plain_only = {all[0], all[1], all[2], all[4], all[5]};
    const std::vector<std::string> none;
    const std::string e = env_proxy_.url();
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> environment;
        std::string setting;
        QStringList arguments;
        std::map<std::string, std::vector<std::string>> recorded; // by proxy: E, S, L, socks
    };
    const std::vector<Case> cases = {
        {"http_proxy: plain http only", {{"http_proxy", e}}, "", {}, {{"E", plain_only}}},
        {"HTTP_PROXY: never read, as by curl", {{"HTTP_PROXY", e}}, "", {}, {{"E", none}}},
        {"https_proxy: the quote's tunnel only", {{"https_proxy", e}}, "", {}, {{"E", {tls}}}},
        {"HTTPS_PROXY", {{"HTTPS_PROXY", e}}, "", {}, {{"E", {tls}}}},
        {"all_proxy", {{"all_proxy", e}}, "", {}, {{"E", all}}},
        {"ALL_PROXY", {{"ALL_PROXY", e}}, "", {}, {{"E", all}}},
        {"proxy=system", {{"all_proxy", e}}, "system", {}, {{"E", all}}},
        {"no_proxy names the host",
         {{"all_proxy", e}, {"no_proxy", "localhost"}},
         "",
         {},
         {{"E", none}}},
        {"NO_PROXY names the host",
         {{"all_proxy", e}, {"NO_PROXY", "LOCALHOST"}},
         "",
         {},
         {{"E", none}}},
        {"proxy=none", {{"all_proxy", e}}, "none", {}, {{"E", none}}},
        {"the setting over the environment",
         {{"all_proxy", e}},
         setting_proxy_.address(),
         {},
         {{"E", none}, {"S", all}}},
        {"--proxy over the setting",
         {{"all_proxy", e}},
         setting_proxy_.address(),
         {"--proxy", QString::fromStdString(line_proxy_.url())},
         {{"E", none}, {"S", none}, {"L", all}}},
        {"--proxy none over the setting",
         {},
         setting_proxy_.address(),
         {"--proxy", "none"},
         {{"S", none}}},
        {"--proxy system over the setting",
         {{"https_proxy", e}},
         setting_proxy_.address(),
         {"--proxy=system"},
         {{"E", {tls}}, {"S", none}}},
        {"socks5h from the environment",
         {{"all_proxy", socks_.url()}},
         "",
         {},
         {{"socks", {service, service, service, tls, service, service}}}},
        {"socks5h from the setting",
         {},
         socks_.url(),
         {},
         {{"socks", {service, service, service, tls, service, service}}}},
    };
    const std::map<std::string, ForwardProxy*> proxies = {
        {"E", &env_proxy_}, {"S", &setting_proxy_}, {"L", &line_proxy_}, {"socks", &socks_}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [name, proxy] : proxies) {
            proxy->clear();
        }
        const ScopedEnvironment environment(c.environment);
        set_proxy_policy(policy_of(c.arguments, c.setting));
        const Outcomes out = run_every_kind("http://" + service, quote_url());
        EXPECT_EQ(out.search, "");
        EXPECT_EQ(out.song, "");
        EXPECT_EQ(out.cover, "");
        EXPECT_EQ(out.quote, "");
        EXPECT_TRUE(out.fetch_object);
        EXPECT_TRUE(out.fetch_api);
        for (const auto& [name, proxy] : proxies) {
            const auto expected = c.recorded.find(name);
            EXPECT_EQ(proxy->targets(),
                      expected != c.recorded.end() ? expected->second : std::vector<std::string>{})
                << "proxy " << name;
        }
    }
}

TEST_F(ProxyTest, AFailingProxyIsNamedInEveryMessage) {
    RefusingPort refusing;
    RefusingPort closed_service;
    ForwardProxy guarded;
    guarded.require_credentials("zorvik", "s3cret");
    const std::string closed = "http://localhost:" + std::to_string(closed_service.port());
    const std::string closed_tls = "https://localhost:" + std::to_string(closed_service.port());
    struct Case {
        const char* what;
        ProxyPolicy policy;
        std::string service, quote;
        ProxyFault fault;
        std::string message; // every kind's message holds it
    };
    const std::vector<Case> cases = {
        {"a proxy that is not running",
         {ProxyMode::Address, "http://" + refusing.address()},
         service_url(""),
         quote_url(),
         ProxyFault::Refused,
         "代理服务器“" + refusing.address() + "”拒绝了连接"},
        {"a proxy that wants credentials",
         {ProxyMode::Address, guarded.url()},
         service_url(""),
         quote_url(),
         ProxyFault::NeedsCredentials,
         "代理服务器“" + guarded.address() + "”要求身份验证（407）"},
        {"a proxy that cannot reach the service",
         {ProxyMode::Address, env_proxy_.url()},
         closed,
         closed_tls,
         ProxyFault::CannotReachService,
         // The search names the service as its other messages do, with its port.
         "代理服务器“" + env_proxy_.address() + "”无法连接到“localhost"},
        {"a SOCKS proxy that cannot reach the service",
         {ProxyMode::Address, socks_.url()},
         closed,
         closed_tls,
         ProxyFault::CannotReachService,
         "代理服务器“" + socks_.address() + "”无法连接到“localhost"},
        {"a settings file whose proxy cannot be used",
         {ProxyMode::Unusable, "设置文件中的 proxy= 不能使用"},
         service_url(""),
         quote_url(),
         ProxyFault::Unusable,
         "代理服务器设置不可用：设置文件中的 proxy= 不能使用"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_proxy_policy(c.policy);
        const Outcomes out = run_every_kind(c.service, c.quote);
        EXPECT_NE(out.search.find("搜索失败：" + c.message), std::string::npos) << out.search;
        EXPECT_NE(out.song.find("下载失败：" + c.message), std::string::npos) << out.song;
        EXPECT_NE(out.cover.find("下载失败：" + c.message), std::string::npos) << out.cover;
        EXPECT_NE(out.quote.find("获取失败：" + c.message), std::string::npos) << out.quote;
        EXPECT_FALSE(out.fetch_object);
        EXPECT_EQ(out.object_fault, c.fault);
        EXPECT_FALSE(out.fetch_api);
        EXPECT_EQ(out.api_failure.fault, c.fault);
        if (c.policy.value == env_proxy_.url()) {
            EXPECT_NE(out.song.find("”（502）。"), std::string::npos) << "the proxy's answer";
            EXPECT_NE(out.quote.find("”（502）。"), std::string::npos) << "its answer to CONNECT";
        }
    }
    EXPECT_EQ(service_.request_count(), 0u) << "nothing went around the proxy";

    // The credentials, from the environment only, pass; no message ever shows them.
    const std::string with_credentials = "http://zorvik:s3cret@" + guarded.address();
    const ScopedEnvironment environment({{"all_proxy", with_credentials}});
    set_proxy_policy({});
    const Outcomes out = run_every_kind(service_url(""), quote_url());
    EXPECT_EQ(out.search + out.song + out.cover + out.quote, "");
    EXPECT_TRUE(out.fetch_object && out.fetch_api);
    for (const auto& seen : guarded.requests()) {
        if (!seen.proxy_authorization.empty()) {
            EXPECT_EQ(seen.proxy_authorization, "Basic em9ydmlrOnMzY3JldA==");
        }
    }
}

TEST_F(ProxyTest, CertificatesAndTheHttpsRuleHoldThroughATunnel) {
    set_proxy_policy({ProxyMode::Address, env_proxy_.url()});
    for (const test::ServerCert cert :
         {test::ServerCert::SelfSigned, test::ServerCert::WrongHost, test::ServerCert::Expired}) {
        SCOPED_TRACE(test::server_cert_name(cert));
        LocalServer bad(Scheme::Https, cert);
        ASSERT_TRUE(bad.ok());
        bad.serve_text("/song.mp3", 200, "song bytes");
        env_proxy_.clear();
        const std::string url = "https://localhost:" + std::to_string(bad.port()) + "/song.mp3";
        const DownloadResult song =
            download_to_file(url, folder_.filePath(QStringLiteral("bad.mp3")));
        EXPECT_FALSE(song.ok);
        EXPECT_EQ(test::utf8(song.message).find("代理服务器"), std::string::npos)
            << "the service's certificate is the service's fault";
        EXPECT_EQ(env_proxy_.targets(),
                  std::vector<std::string>{"localhost:" + std::to_string(bad.port())});
        EXPECT_EQ(bad.request_count(), 0u);

        ObjectRef request;
        ASSERT_TRUE(create_object(request, kRequestObjectProgId));
        web_fetch_object({.url = url, .request_object = request});
        EXPECT_EQ(static_cast<SendFailure>(to_integer(get_property(request, "LastFailure"))),
                  SendFailure::Certificate);
        release(request);
    }

    // https -> http is refused on the way through the proxy too.
    LocalServer secure(Scheme::Https);
    ASSERT_TRUE(secure.ok());
    secure.serve_redirect("/song.mp3", 302, service_url("/song.mp3"));
    env_proxy_.clear();
    const DownloadResult song =
        download_to_file("https://localhost:" + std::to_string(secure.port()) + "/song.mp3",
                         folder_.filePath(QStringLiteral("redirected.mp3")));
    EXPECT_EQ(test::utf8(song.message),
              "下载失败：下载地址从 https 重定向到了不加密的 http 地址，已拒绝");
    EXPECT_EQ(env_proxy_.targets(),
              std::vector<std::string>{"localhost:" + std::to_string(secure.port())});
    EXPECT_EQ(service_.request_count(), 0u);
}

TEST(ProxySettingFile, RefusesCredentialsWhenSavedAndWhenRead) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("zorvik.conf"));
    Settings settings(path);
    EXPECT_EQ(settings.proxy(), ProxyPolicy{});
    const QString refused = settings.save_proxy(QStringLiteral("http://me:s3cret@proxy.corp:8080"));
    EXPECT_TRUE(refused.contains(QStringLiteral("用户名和密码"))) << refused.toStdString();
    EXPECT_FALSE(QFile::exists(path)) << "nothing written";

    EXPECT_EQ(settings.save_proxy(QStringLiteral("socks5h://127.0.0.1:1080")), QString());
    EXPECT_EQ(Settings(path).proxy(),
              (ProxyPolicy{ProxyMode::Address, "socks5h://127.0.0.1:1080"}));
    EXPECT_EQ(settings.save_proxy(QStringLiteral("NONE")), QString());
    EXPECT_EQ(Settings(path).proxy(), (ProxyPolicy{ProxyMode::None, {}}));

    // Written by hand, such a value keeps every request from going around the proxy meant.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[General]\nproxy=http://me:s3cret@proxy.corp:8080\n");
    file.close();
    const ProxyPolicy read = Settings(path).proxy();
    EXPECT_EQ(read.mode, ProxyMode::Unusable);
    EXPECT_EQ(read.value.find("s3cret"), std::string::npos);
    EXPECT_NE(read.value.find("proxy="), std::string::npos);
}

} // namespace
} // namespace zorvik
