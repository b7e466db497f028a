// SPDX-License-Identifier: GPL-3.0-or-later
// libproxy itself, through the program's binding: a PAC file it fetches from a local server
// and runs. libproxy 0.4 has no desktop here, so its PAC address comes from its own reading of
// the environment ("pac+http://..."); on a desktop the same answer comes from GNOME's or KDE's
// settings. Its own process, because libproxy loads its modules once.

#include "platform/proxy.h"

#include "support/server/test_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace zorvik {
namespace {

constexpr char kPac[] = R"(function FindProxyForURL(url, host) {
    if (host == "direct.zorvik.test") return "DIRECT";
    if (shExpMatch(url, "https:*")) return "PROXY 127.0.0.1:3128; DIRECT";
    return "SOCKS5 127.0.0.1:1080";
})";

TEST(Libproxy, RunsThePacFileItIsGiven) {
    // The test mains keep libproxy's modules away; this test wants its PAC runner back.
    ::unsetenv("PX_MODULE_PATH");
    if (!std::filesystem::exists(ZORVIK_LIBPROXY_PAC_RUNNER)) {
        GTEST_SKIP() << "libproxy's PAC runner is not installed (libproxy1-plugin-webkit)";
    }
    test::LocalServer server;
    ASSERT_TRUE(server.ok());
    server.serve_text("/proxy.pac", 200, kPac, {}, "application/x-ns-proxy-autoconfig");
    const std::string pac = "pac+" + server.url("/proxy.pac");
    ::setenv("http_proxy", pac.c_str(), 1);

    struct Case {
        const char* url;
        std::vector<std::string> answers;
        std::string proxy; // what libcurl is given
    };
    const std::vector<Case> cases = {
        {"http://music.zorvik.test/music", {"socks5://127.0.0.1:1080"}, "socks5h://127.0.0.1:1080"},
        {"https://music.zorvik.test/music",
         {"http://127.0.0.1:3128", "direct://"},
         "http://127.0.0.1:3128"},
        {"http://direct.zorvik.test/", {"direct://"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::vector<std::string> answers = libproxy_lookup(c.url);
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(usable_desktop_proxy(answers), c.proxy);
    }
    ::unsetenv("http_proxy");
    EXPECT_GE(server.request_count(), 1u) << "the PAC file was fetched";
}

} // namespace
} // namespace zorvik
