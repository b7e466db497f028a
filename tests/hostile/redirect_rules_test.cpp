// SPDX-License-Identifier: GPL-3.0-or-later
// Where a redirect may take a request, on every path that follows one: never from https to
// plain http, never to what is no web address, and with the method a browser would use.

#include "hostile/fetch_paths.h"
#include "hostile/hostile_server.h"

#include "support/server/test_server.h"
#include "support/trust_test_ca.h"
#include "web/web_fetch_api.h"
#include "web/web_fetch_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvik::test {
namespace {

struct Hop final {
    const char* name;
    bool start_secure;
    bool to_secure;
    bool followed;
};

// Each path starts on one server and is sent on to the other; only an https start that would
// end on plain http is stopped, before a byte goes there.
TEST(Redirects, AnHttpsRequestNeverGoesOnToPlainHttp) {
    TrustTestCa trust;
    LocalServer secure(Scheme::Https);
    LocalServer plain;
    ASSERT_TRUE(secure.ok() && plain.ok());
    const Hop hops[] = {
        {"https to http", true, false, false},
        {"https to https", true, true, true},
        {"http to https", false, true, true},
        {"http to http", false, false, true},
    };
    for (const Hop& hop : hops) {
        LocalServer& from = hop.start_secure ? secure : plain;
        LocalServer& to = hop.to_secure ? secure : plain;
        from.serve_redirect("/start", 302, to.url("/song.mp3"));
        to.serve_text("/song.mp3", 200, "song", {}, "audio/mpeg");
        for (const FetchPath path : kFetchPaths) {
            SCOPED_TRACE(std::string(hop.name) + ", " + path_name(path));
            secure.clear_requests();
            plain.clear_requests();

            // Nothing here stalls: a long time-out only keeps a busy machine from failing it.
            FetchLimits limits;
            limits.timeout_seconds = 30;
            const FetchOutcome out = fetch_through(path, from.url("/start"), limits);

            EXPECT_EQ(out.failed, !hop.followed) << out.detail;
            EXPECT_TRUE(out.user_file_intact);
            if (!hop.followed) {
                EXPECT_EQ(plain.request_count(), 0u) << "nothing goes out over plain http";
                if (path == FetchPath::Api) {
                    EXPECT_EQ(out.detail, "712 服务器未响应!") << "fails like too many redirects";
                }
            }
        }
    }
}

struct MethodCase final {
    const char* verb;
    int method; // the fetch routines' verb number
    int status;
    const char* method_after;
    bool body_after;
};

// After 301, 302 and 303 a request other than GET or HEAD goes on as a GET without its body
// and without the lines that describe one; 307 and 308 keep method and body. (Before, a PUT
// answered with 302 went on as a PUT without its body.)
TEST(Redirects, TheMethodAfterARedirectIsTheOneABrowserUses) {
    LocalServer server;
    ASSERT_TRUE(server.ok());
    server.serve_echo("/target");
    const MethodCase cases[] = {
        {"PUT", 3, 302, "GET", false},   {"PUT", 3, 301, "GET", false},
        {"POST", 1, 301, "GET", false},  {"POST", 1, 302, "GET", false},
        {"POST", 1, 303, "GET", false},  {"DELETE", 5, 303, "GET", false},
        {"HEAD", 2, 303, "HEAD", false}, {"PUT", 3, 307, "PUT", true},
        {"POST", 1, 308, "POST", true},  {"DELETE", 5, 307, "DELETE", false},
    };
    for (const MethodCase& c : cases) {
        const std::string from = "/from-" + std::to_string(c.status);
        server.serve_redirect(from, c.status, "/target");
        for (const bool object : {true, false}) {
            SCOPED_TRACE(std::string(c.verb) + " " + std::to_string(c.status) +
                         (object ? ", web_fetch_object" : ", web_fetch_api"));
            server.clear_requests();
            const bool with_body = c.method != 2 && c.method != 5;
            const Text body = with_body ? "a=1" : "";
            if (object) {
                web_fetch_object({.url = server.url(from), .method = c.method, .post_text = body});
            } else {
                web_fetch_api(server.url(from), c.method, body);
            }
            const auto requests = server.requests();
            ASSERT_EQ(requests.size(), 2u);
            EXPECT_EQ(requests[0].method, c.verb);
            EXPECT_EQ(requests[1].method, c.method_after);
            EXPECT_EQ(requests[1].body, c.body_after ? "a=1" : "");
            if (!c.body_after) {
                EXPECT_FALSE(requests[1].has_header("Content-Type"));
                EXPECT_FALSE(requests[1].has_header("Content-Length") &&
                             requests[1].header("Content-Length") != "0");
            }
        }
    }
}

} // namespace
} // namespace zorvik::test
