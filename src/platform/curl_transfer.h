// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one way this program drives libcurl: RAII handles, safe defaults, and a blocking loop
// over the multi interface that keeps the window painting.

#include "platform/proxy.h"
#include "platform/transfer_limits.h"

#include <curl/curl.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace zorvik {

struct CurlEasyDeleter final {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct CurlSlistDeleter final {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// A new easy handle (null when libcurl cannot make one), global init done once.
CurlEasy make_curl_easy();

// Appends a line to a header list; false when libcurl could not allocate.
[[nodiscard]] bool append_header(CurlSlist& list, const std::string& line);

// The one way options reach a handle, for every front-end. Each set() goes to
// curl_easy_setopt until libcurl refuses one; the rest are skipped and ok() stays false, so a
// front-end writes its configuration as one chain and checks once before it runs anything.
// Values must be of the types libcurl reads (long, curl_off_t, a pointer or a callback): an
// int or an enum would be read as a long, so the compiler refuses them here.
class CurlOptions final {
public:
    // A null handle counts as refused.
    explicit CurlOptions(CURL* easy);

    // What every transfer starts from: TLS peer and host verified against the system's CA
    // store (or the test override below), an https:// proxy's too, only http and https
    // (redirects included), no signals, no cookie engine, no progress meter, and redirects
    // left to perform_following, whose rules are ours, not libcurl's. libcurl never reads
    // proxy variables itself: perform_following sets each hop's proxy (proxy.h), so one
    // policy covers the environment, the desktop and the settings, and a failure can name
    // the proxy it went through.
    CurlOptions& safe_defaults();

    template <typename T> CurlOptions& set(CURLoption option, T value) {
        static_assert(std::is_same_v<T, long> || std::is_same_v<T, unsigned long> ||
                          std::is_same_v<T, curl_off_t> || std::is_pointer_v<T> ||
                          std::is_null_pointer_v<T>,
                      "libcurl reads a long, a curl_off_t or a pointer");
        if (code_ == CURLE_OK) {
            code_ = curl_easy_setopt(easy_, option, value);
        }
        return *this;
    }

    [[nodiscard]] bool ok() const { return code_ == CURLE_OK; }
    // libcurl's word for the refusal; empty while ok().
    std::string error() const;

private:
    CURL* easy_;
    CURLcode code_ = CURLE_OK;
};

// Runs one transfer to completion through its own multi handle, polling about every 20 ms and
// pumping Qt events in between, so the window keeps painting. `cancelled` is asked between
// polls; when it answers true the transfer stops with CURLE_ABORTED_BY_CALLBACK.
// Pumps events: the caller's widget may be gone when this returns.
[[nodiscard]] CURLcode perform_pumped(CURL* easy, const std::function<bool()>& cancelled = {});

// For header callbacks. A Content-Length that is not a plain decimal number libcurl can hold is
// ignored by libcurl, which then reads to the end of the connection, so a cut body would pass
// for a whole one; such a reply must be treated as broken unless its body is chunked.
bool announces_unreadable_length(std::string_view header_line);
bool announces_chunked_body(std::string_view header_line);

// --- the head of a response, and redirects ----------------------------------------------

// Every header callback hands its line to one ResponseHeadWatch before anything else. It
// tells the lines apart (a status line starts a response, header fields follow, an empty line
// ends the head; lines after the body of a chunked reply are trailers, which are never header
// fields), and counts the bytes of each response's head and trailers against one cap:
// libcurl caps the head but keeps every trailer line, so a reply could grow memory without
// bound. When a head ends in a redirect that perform_following will follow, the transfer is
// stopped right there: the redirect's body is never read.
class ResponseHeadWatch final {
public:
    enum class Line { Status, Field, EndOfHead, Trailer };
    struct Seen final {
        Line kind;
        // The callback must return 0: the cap is passed (over_cap()) or a redirect is to be
        // followed (redirect_pending()).
        bool stop;
    };

    // `cap`: bytes of one response's head and trailers, status line included.
    explicit ResponseHeadWatch(std::size_t cap);

    // `raw_line` as libcurl hands it, line end included.
    Seen take(std::string_view raw_line);

    bool over_cap() const { return over_cap_; }
    // A status line came and the empty line that ends its head not yet.
    bool head_open() const { return head_open_; }
    // Of the latest response; 0 before the first.
    int status() const { return status_; }
    bool redirect_pending() const { return redirect_pending_; }
    const std::string& location() const { return location_; }

    // For perform_following: whether redirect heads stop the transfer, and the start of the
    // next hop.
    void stop_at_redirects(bool stop) { stop_at_redirects_ = stop; }
    void next_hop() { redirect_pending_ = false; }

private:
    std::size_t cap_;
    std::size_t bytes_ = 0;
    bool head_open_ = false;
    bool over_cap_ = false;
    bool stop_at_redirects_ = false;
    bool redirect_pending_ = false;
    int status_ = 0;
    std::string location_;
};

// A caller's own proxy for the hop to `url`. When a front-end has none, the program-wide
// policy decides (route_by_policy in proxy.h).
using ProxyChooser = std::function<ProxyRoute(const std::string& url)>;

struct RedirectRules final {
    bool follow = true;
    long max_redirects = kMaxRedirects;
    // The list the front-end set as CURLOPT_HTTPHEADER: a hop that turns the request into a
    // GET goes without the lines that describe a body, and a hop to another origin (scheme,
    // host, port) without Authorization and Cookie lines and without the server credentials.
    const curl_slist* headers = nullptr;
    // The address the front-end set as CURLOPT_URL, for which the first hop's proxy is
    // chosen; empty: the one libcurl reports as set.
    std::string url;
    ProxyChooser proxy;
};

// Why a redirect was not followed. The transfer then fails with CURLE_TOO_MANY_REDIRECTS.
enum class RedirectRefusal {
    None,
    TooMany,
    // The request started over https and the redirect leads to plain http.
    LeavesHttps,
    // The target is no http or https address, or cannot be read.
    BadTarget,
};

struct TransferResult final {
    CURLcode code = CURLE_OK;
    RedirectRefusal refused = RedirectRefusal::None;
    long redirects = 0;
    // The last hop's proxy, and whether it was the proxy that failed (also when its own
    // answer, a 407 or 502 to a plain http request, came back as the response).
    ProxyRoute route;
    ProxyFailure proxy_failure;
};

// Runs the transfer like perform_pumped (events pumped, `cancelled` asked between polls) and
// follows 301, 302, 303, 307 and 308 itself instead of leaving that to libcurl, whose rules
// are not ours: after a 301, 302 or 303 a request other than GET or HEAD goes on as a GET
// without its body (307 and 308 keep method and body), and a request that started over https
// never goes to plain http. Each hop runs on a connection of its own: libcurl retries a reused
// connection that the server closed under it, but counts those retries over the whole chain
// and gave up on a long one ("Connection died") although every hop was answered. Each hop
// goes through the proxy chosen for its own address; choosing may ask libproxy, which pumps
// events too. A route the policy forbids fails with CURLE_COULDNT_RESOLVE_PROXY and a
// ProxyFault::Unusable.
// The handle must not have CURLOPT_FOLLOWLOCATION on, and its header callback must feed
// `watch`. Pumps events: the caller's widget may be gone when this returns.
[[nodiscard]] TransferResult perform_following(CURL* easy, ResponseHeadWatch& watch,
                                               const RedirectRules& rules,
                                               const std::function<bool()>& cancelled = {});

// For tests: trust the CA certificates in this PEM file instead of the system store, for
// services and https:// proxies alike.
// An empty path goes back to the system store.
void set_ca_file_override(const std::string& pem_path);

} // namespace zorvik
