// SPDX-License-Identifier: GPL-3.0-or-later
// Which proxy a request goes through: the environment read as curl itself reads it (checked
// against libcurl), the settings' and command line's addresses, libproxy's answers, and a
// slow desktop lookup that must not freeze the window.

#include "platform/proxy.h"

#include "platform/curl_transfer.h"
#include "support/server/raw_listener.h"

#include <QTimer>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zorvik {
namespace {

using test::RawListener;

// Sets variables for one test and takes them away again.
class ScopedEnvironment final {
public:
    ScopedEnvironment() = default;
    explicit ScopedEnvironment(std::initializer_list<std::pair<const char*, std::string>> values) {
        for (const auto& [name, value] : values) {
            set(name, value);
        }
    }
    ~ScopedEnvironment() {
        for (const std::string& name : names_) {
            ::unsetenv(name.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    void set(const char* name, const std::string& value) {
        ::setenv(name, value.c_str(), 1);
        names_.emplace_back(name);
    }

private:
    std::vector<std::string> names_;
};

// Which of the listeners libcurl itself, left to read the environment, sent the request to.
// The service's names are pinned to 127.0.0.1, so no resolver is asked.
std::string where_curl_goes(const std::string& url,
                            const std::map<std::string, RawListener*>& proxies) {
    std::map<std::string, std::size_t> before;
    for (const auto& [name, listener] : proxies) {
        before[name] = listener->request_count();
    }
    CURL* easy = curl_easy_init();
    curl_slist* pinned = nullptr;
    for (const char* name : {"music.zorvik.test", "a.music.zorvik.test", "zorvik.test",
                             "notzorvik.test", "localhost"}) {
        for (const char* port : {"80", "443"}) {
            pinned =
                curl_slist_append(pinned, (std::string(name) + ":" + port + ":127.0.0.1").c_str());
        }
    }
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_RESOLVE, pinned);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    static_cast<void>(curl_easy_perform(easy)); // only where it went matters
    curl_easy_cleanup(easy);
    curl_slist_free_all(pinned);
    for (const auto& [name, listener] : proxies) {
        if (listener->request_count() != before[name]) {
            return name;
        }
    }
    return "direct";
}

// The proxy environment_proxy picked, by the listener's name; "direct" for none.
std::string where_we_go(const std::string& scheme, const std::string& host,
                        const std::map<std::string, RawListener*>& proxies) {
    const auto proxy = environment_proxy(scheme, host);
    if (!proxy || proxy->empty()) {
        return "direct";
    }
    for (const auto& [name, listener] : proxies) {
        if (proxy->find(listener->address()) != std::string::npos) {
            return name;
        }
    }
    return "unknown proxy " + *proxy;
}

TEST(EnvironmentProxy, ReadsTheVariablesAsCurlDoes) {
    RawListener a(RawListener::response(502, "Bad Gateway", ""));
    RawListener b(RawListener::response(502, "Bad Gateway", ""));
    RawListener c(RawListener::response(502, "Bad Gateway", ""));
    ASSERT_TRUE(a.ok() && b.ok() && c.ok());
    const std::map<std::string, RawListener*> proxies = {{"A", &a}, {"B", &b}, {"C", &c}};
    const auto at = [&](RawListener& l) { return "http://" + l.address(); };
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> variables;
    };
    const std::vector<Case> cases = {
        {"http_proxy", {{"http_proxy", at(a)}}},
        {"HTTP_PROXY is never read", {{"HTTP_PROXY", at(a)}}},
        {"https_proxy", {{"https_proxy", at(b)}}},
        {"HTTPS_PROXY", {{"HTTPS_PROXY", at(b)}}},
        {"lower case first", {{"https_proxy", at(b)}, {"HTTPS_PROXY", at(c)}}},
        {"all_proxy", {{"all_proxy", at(c)}}},
        {"ALL_PROXY", {{"ALL_PROXY", at(c)}}},
        {"the scheme's own first", {{"http_proxy", at(a)}, {"all_proxy", at(c)}}},
        {"empty is unset", {{"https_proxy", ""}, {"all_proxy", at(c)}}},
        {"no_proxy names the host", {{"all_proxy", at(c)}, {"no_proxy", "music.zorvik.test"}}},
        {"NO_PROXY names the domain", {{"all_proxy", at(c)}, {"NO_PROXY", ".zorvik.test"}}},
        {"no_proxy names another host", {{"all_proxy", at(c)}, {"no_proxy", "zorvik.test.cn"}}},
        {"no_proxy everything", {{"http_proxy", at(a)}, {"no_proxy", "*"}}},
        {"a proxy without a scheme", {{"all_proxy", a.address()}}},
    };
    for (const Case& c : cases) {
        ScopedEnvironment environment;
        for (const auto& [name, value] : c.variables) {
            environment.set(name, value);
        }
        for (const char* scheme : {"http", "https"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + scheme);
            const std::string url = std::string(scheme) + "://music.zorvik.test/";
            EXPECT_EQ(where_we_go(scheme, "music.zorvik.test", proxies),
                      where_curl_goes(url, proxies));
        }
    }
}

TEST(EnvironmentProxy, NoProxyMatchesHostsAsCurlDoes) {
    RawListener proxy(RawListener::response(502, "Bad Gateway", ""));
    ASSERT_TRUE(proxy.ok());
    const std::map<std::string, RawListener*> proxies = {{"proxy", &proxy}};
    const std::vector<std::string> lists = {
        "zorvik.test",
        ".zorvik.test",
        "ZORVIK.TEST",
        "zorvik.test.",
        "music.zorvik.test",
        "other.test,zorvik.test",
        "other.test zorvik.test",
        " , zorvik.test ,",
        "orvik.test",
        "127.0.0.1",
        "127.0.0.0/8",
        "127.0.0.2",
        "10.0.0.0/8",
        "127.0.0.1/33",
        "::1",
        "::1/128",
        "localhost",
        "*",
        "*.zorvik.test",
    };
    const std::vector<std::string> hosts = {
        "music.zorvik.test", "a.music.zorvik.test", "zorvik.test", "notzorvik.test",
        "localhost",         "127.0.0.1",           "[::1]"};
    ScopedEnvironment environment{{"http_proxy", "http://" + proxy.address()}};
    for (const std::string& list : lists) {
        ::setenv("no_proxy", list.c_str(), 1);
        for (const std::string& host : hosts) {
            SCOPED_TRACE("no_proxy=" + list + " host " + host);
            EXPECT_EQ(where_we_go("http", host, proxies),
                      where_curl_goes("http://" + host + "/", proxies));
        }
    }
    ::unsetenv("no_proxy");
}

TEST(ProxySetting, AcceptsAddressesWithoutCredentials) {
    struct Case {
        const char* text;
        std::optional<ProxyPolicy> policy; // nullopt: refused
        const char* error_part;
    };
    const auto address = [](const char* a) { return ProxyPolicy{ProxyMode::Address, a}; };
    const std::vector<Case> cases = {
        {"system", ProxyPolicy{}, ""},
        {" None ", ProxyPolicy{ProxyMode::None, {}}, ""},
        {"127.0.0.1:3128", address("http://127.0.0.1:3128"), ""},
        {"HTTP://proxy.corp:8080/", address("http://proxy.corp:8080"), ""},
        {"https://proxy.corp:443", address("https://proxy.corp:443"), ""},
        {"socks5h://127.0.0.1:1080", address("socks5h://127.0.0.1:1080"), ""},
        {"socks5://127.0.0.1:1080", address("socks5://127.0.0.1:1080"), ""},
        {"http://[::1]:3128", address("http://[::1]:3128"), ""},
        {"http://user:secret@proxy.corp:8080", std::nullopt, "用户名和密码"},
        {"user@proxy.corp:8080", std::nullopt, "用户名和密码"},
        {"", std::nullopt, "没有"},
        {"proxy.corp", std::nullopt, "端口"},
        {"proxy.corp:0", std::nullopt, "端口"},
        {"proxy.corp:65536", std::nullopt, "端口"},
        {"ftp://proxy.corp:21", std::nullopt, "ftp"},
        {"socks4://proxy.corp:1080", std::nullopt, "socks4"},
        {"http://proxy.corp:8080/path", std::nullopt, "路径"},
        {"proxy corp:8080", std::nullopt, "空格"},
        {"代理:8080", std::nullopt, "ASCII"},
        {"http://[zz]:8080", std::nullopt, "IPv6"},
        {"pro/xy:80", std::nullopt, "路径"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ProxySetting read = parse_proxy_setting(c.text);
        EXPECT_EQ(read.policy, c.policy);
        EXPECT_NE(read.error.find(c.error_part), std::string::npos) << read.error;
        if (!c.policy) {
            EXPECT_EQ(read.error.find("secret"), std::string::npos) << "never repeats a password";
        } else {
            EXPECT_EQ(parse_proxy_setting(proxy_setting_text(*c.policy)).policy, c.policy);
        }
    }
}

TEST(DesktopProxy, TakesTheFirstAnswerLibcurlCanUse) {
    struct Case {
        std::vector<std::string> answers;
        std::optional<std::string> proxy;
    };
    const std::vector<Case> cases = {
        {{"direct://"}, ""},
        {{"http://proxy.corp:8080", "direct://"}, "http://proxy.corp:8080"},
        {{"socks://127.0.0.1:1080"}, "socks5h://127.0.0.1:1080"},
        {{"SOCKS5://127.0.0.1:1080"}, "socks5h://127.0.0.1:1080"},
        {{"ftp://proxy.corp:21", "https://proxy.corp:443"}, "https://proxy.corp:443"},
        {{"rtsp://media.corp:554"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(usable_desktop_proxy(c.answers), c.proxy);
    }
}

// A stand-in for libproxy that answers only when the test lets it, like a PAC file on a slow
// network. Shared with its worker thread, which may outlive a test that gave up on it.
struct HeldAnswer final {
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    std::vector<std::string> answer;
    std::vector<std::string> asked;

    void release() {
        const std::lock_guard lock(mutex);
        released = true;
        released_cv.notify_all();
    }
};

class DesktopLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_desktop_proxy_lookup([held = held_](const std::string& url) {
            std::unique_lock lock(held->mutex);
            held->asked.push_back(url);
            held->released_cv.wait(lock, [&] { return held->released; });
            return held->answer;
        });
    }
    void TearDown() override {
        held_->release();
        set_desktop_proxy_lookup({});
    }
    std::shared_ptr<HeldAnswer> held_ = std::make_shared<HeldAnswer>();
};

TEST_F(DesktopLookupTest, TheWindowKeepsPaintingWhileLibproxyThinks) {
    held_->answer = {"http://proxy.corp:8080", "direct://"};
    bool painted = false;
    // Runs only if events are processed while the lookup waits, and only then lets it answer.
    QTimer::singleShot(0, [&] {
        painted = true;
        held_->release();
    });
    const auto route = route_by_policy("https://music.zorvik.test/music", ProxyPolicy{});
    EXPECT_TRUE(painted);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->proxy, "http://proxy.corp:8080");
    EXPECT_EQ(route->shown, "proxy.corp:8080");
    EXPECT_EQ(held_->asked, std::vector<std::string>{"https://music.zorvik.test/music"});
}

TEST_F(DesktopLookupTest, AUserWhoGivesUpIsNotKeptWaiting) {
    int polls = 0;
    const auto route = route_by_policy("http://music.zorvik.test/", ProxyPolicy{},
                                       [&polls] { return ++polls >= 2; });
    EXPECT_FALSE(route);
}

TEST_F(DesktopLookupTest, ThePolicyDecidesWhoIsAsked) {
    held_->answer = {"socks5://127.0.0.1:1080"};
    held_->release();
    struct Case {
        const char* what;
        ProxyPolicy policy;
        std::vector<std::pair<const char*, std::string>> variables;
        std::string proxy; // for http://music.zorvik.test/
        bool desktop_asked;
    };
    const std::vector<Case> cases = {
        {"the desktop", {}, {}, "socks5h://127.0.0.1:1080", true},
        {"the environment first",
         {},
         {{"http_proxy", "127.0.0.1:3128"}},
         "http://127.0.0.1:3128",
         false},
        {"the environment says direct", {}, {{"https_proxy", "127.0.0.1:3128"}}, "", false},
        {"no_proxy covers the desktop's too", {}, {{"no_proxy", "zorvik.test"}}, "", true},
        {"none", {ProxyMode::None, {}}, {{"http_proxy", "127.0.0.1:3128"}}, "", false},
        {"an address over the environment",
         {ProxyMode::Address, "socks5h://127.0.0.1:9050"},
         {{"http_proxy", "127.0.0.1:3128"}},
         "socks5h://127.0.0.1:9050",
         false},
        {"an address but for no_proxy",
         {ProxyMode::Address, "socks5h://127.0.0.1:9050"},
         {{"NO_PROXY", "music.zorvik.test"}},
         "",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnvironment environment;
        for (const auto& [name, value] : c.variables) {
            environment.set(name, value);
        }
        held_->asked.clear();
        const auto route = route_by_policy("http://music.zorvik.test/", c.policy);
        ASSERT_TRUE(route);
        EXPECT_EQ(route->proxy, c.proxy);
        EXPECT_FALSE(route->unusable);
        EXPECT_EQ(!held_->asked.empty(), c.desktop_asked);
    }
    const auto refused = route_by_policy("http://music.zorvik.test/",
                                         {ProxyMode::Unusable, "设置文件中的 proxy= 不能使用"});
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->unusable);
}

TEST(ProxyRoute, NeverShowsCredentials) {
    const ProxyRoute route = named_route("http://user:p%40ss@proxy.corp:8080/");
    EXPECT_EQ(route.proxy, "http://user:p%40ss@proxy.corp:8080/");
    EXPECT_EQ(route.shown, "proxy.corp:8080");
    EXPECT_EQ(named_route("127.0.0.1:3128").proxy, "http://127.0.0.1:3128");
    EXPECT_EQ(named_route("").proxy, "");
}

} // namespace
} // namespace zorvik
