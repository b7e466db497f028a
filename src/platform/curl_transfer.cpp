// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/curl_transfer.h"

#include "platform/event_pump.h"
#include "text/text.h"

#include <memory>
#include <mutex>
#include <optional>

namespace zorvik {
namespace {

struct CurlMultiDeleter final {
    // Lets the unique_ptr call curl_multi_cleanup on every way out of perform_pumped.
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;

std::mutex& ca_mutex() {
    // The CA override is shared by all threads: safe_defaults reads it and set_ca_file_override
    // writes it, both under this mutex.
    static std::mutex m;
    return m;
}
std::string& ca_override() {
    static std::string path;
    return path;
}

bool global_init() {
    // The static runs curl_global_init once, on first use, with thread-safe initialisation. A
    // failure is remembered, so every later make_curl_easy returns null.
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

// Detaches the easy handle from the multi handle on every path out of perform_pumped.
class MultiAttachment final {
public:
    MultiAttachment(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
        // The destructor removes the easy handle only if this add succeeded.
        attached_ = curl_multi_add_handle(multi_, easy_) == CURLM_OK;
    }
    ~MultiAttachment() {
        if (attached_) {
            curl_multi_remove_handle(multi_, easy_);
        }
    }
    MultiAttachment(const MultiAttachment&) = delete;
    MultiAttachment& operator=(const MultiAttachment&) = delete;
    bool attached() const { return attached_; }

private:
    CURLM* multi_;
    CURL* easy_;
    bool attached_ = false;
};

} // namespace

CurlEasy make_curl_easy() {
    // Null when the global init failed or curl_easy_init could not make a handle.
    if (!global_init()) {
        return nullptr;
    }
    return CurlEasy(curl_easy_init());
}

bool append_header(CurlSlist& list, const std::string& line) {
    // curl_slist_append returns the list head: a new node for an empty list, otherwise the same
    // head. release() followed by reset(grown) moves ownership without freeing nodes the grown
    // list still holds. On failure the old list stays owned and unchanged.
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) {
        return false;
    }
    list.release();
    list.reset(grown);
    return true;
}

CurlOptions::CurlOptions(CURL* easy)
    : easy_(easy), code_(easy != nullptr ? CURLE_OK : CURLE_FAILED_INIT) {}

CurlOptions& CurlOptions::safe_defaults() {
    set(CURLOPT_NOSIGNAL, 1L)
        .set(CURLOPT_NOPROGRESS, 1L)
        .set(CURLOPT_SSL_VERIFYPEER, 1L)
        .set(CURLOPT_SSL_VERIFYHOST, 2L)
        .set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L)
        .set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L)
        .set(CURLOPT_PROTOCOLS_STR, "http,https")
        .set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https")
        // Direct until perform_following sets the hop's proxy; an empty proxy and an empty
        // exception list also keep libcurl from reading the environment on its own.
        .set(CURLOPT_PROXY, "")
        .set(CURLOPT_NOPROXY, "")
        // A tunnel's own head is the proxy's business, never part of the response.
        .set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L)
        .set(CURLOPT_FOLLOWLOCATION, 0L);
    // The lock keeps the override path from changing while it is handed to libcurl, which copies
    // string options. A null CAPATH leaves only the given file as the trust source.
    std::lock_guard lock(ca_mutex());
    if (!ca_override().empty()) {
        set(CURLOPT_CAINFO, ca_override().c_str())
            .set(CURLOPT_CAPATH, nullptr)
            .set(CURLOPT_PROXY_CAINFO, ca_override().c_str())
            .set(CURLOPT_PROXY_CAPATH, nullptr);
    }
    return *this;
}

std::string CurlOptions::error() const {
    // Empty while every set has succeeded; otherwise libcurl's text for the first failing code.
    return ok() ? std::string() : std::string(curl_easy_strerror(code_));
}

// Runs one easy handle on a private multi handle. It waits up to 20 ms per poll and pumps events
// between polls so the program stays responsive. The result is the handle's own result,
// CURLE_ABORTED_BY_CALLBACK on cancel, or CURLE_FAILED_INIT on any multi-handle error.
CURLcode perform_pumped(CURL* easy, const std::function<bool()>& cancelled) {
    if (easy == nullptr) {
        return CURLE_FAILED_INIT;
    }
    CurlMulti multi(curl_multi_init());
    if (!multi) {
        return CURLE_OUT_OF_MEMORY;
    }
    // Declared after `multi`, so it is destroyed first and detaches the easy handle before the
    // multi handle is cleaned up.
    MultiAttachment attachment(multi.get(), easy);
    if (!attachment.attached()) {
        return CURLE_FAILED_INIT;
    }

    // A nested transfer (started by a handler while events are pumped) runs on its own
    // multi handle, so it never disturbs this one.
    EventPump pump;
    int running = 1;
    while (running > 0) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            return CURLE_FAILED_INIT;
        }
        // Leaves as soon as nothing runs, so a finished transfer never waits a poll interval.
        if (running == 0) {
            break;
        }
        if (curl_multi_poll(multi.get(), nullptr, 0, 20, nullptr) != CURLM_OK) {
            return CURLE_FAILED_INIT;
        }
        pump.pump_if_due();
        // Cancel is checked once per round, after the pump, so a cancel raised by a handled event
        // is seen before the next wait.
        if (cancelled && cancelled()) {
            return CURLE_ABORTED_BY_CALLBACK;
        }
    }

    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
        // Only the completion message for this easy handle counts. If none is queued, the result
        // is CURLE_FAILED_INIT.
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
            return msg->data.result;
        }
    }
    return CURLE_FAILED_INIT;
}

namespace {

bool starts_with_name(std::string_view line, std::string_view name) {
    // Compares only the first name.size() characters, case-insensitively; a line shorter than the
    // name fails.
    return ascii_iequals(line.substr(0, name.size()), name);
}

std::string_view value_after(std::string_view line, std::size_t name_length) {
    // `name_length` includes the colon. Leading blanks and trailing blanks or line ends are then
    // stripped.
    line.remove_prefix(name_length);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        line.remove_prefix(1);
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' ||
                             line.back() == '\n')) {
        line.remove_suffix(1);
    }
    return line;
}

// The code of a status line such as "HTTP/1.1 302 Found"; 0 when it has none.
int status_code(std::string_view line) {
    const std::size_t space = line.find(' ');
    // For "HTTP/1.1 302 Found" the space is at 8 and the three characters from 9 give 302; "HTTP/2
    // 200" gives 200. The size check guarantees three characters follow the space.
    if (space == std::string_view::npos || line.size() < space + 4) {
        return 0;
    }
    int code = 0;
    for (const char c : line.substr(space + 1, 3)) {
        if (c < '0' || c > '9') {
            return 0;
        }
        code = code * 10 + (c - '0');
    }
    return code;
}

} // namespace

// True only for a Content-Length line whose value is empty, longer than 18 characters, or holds a
// non-digit, such as "-1" or "12, 12". Any other header gives false.
bool announces_unreadable_length(std::string_view header_line) {
    constexpr std::string_view kName = "content-length:";
    if (!starts_with_name(header_line, kName)) {
        return false;
    }
    const std::string_view value = value_after(header_line, kName.size());
    // 18 digits stay below curl_off_t's limit.
    if (value.empty() || value.size() > 18) {
        return true;
    }
    for (const char c : value) {
        if (c < '0' || c > '9') {
            return true;
        }
    }
    return false;
}

bool announces_chunked_body(std::string_view header_line) {
    constexpr std::string_view kName = "transfer-encoding:";
    return starts_with_name(header_line, kName) &&
           value_after(header_line, kName.size()).find("chunked") != std::string_view::npos;
}

ResponseHeadWatch::ResponseHeadWatch(std::size_t cap) : cap_(cap) {}

// Lines must be fed in arrival order. A status line opens a head only when none is open; after the
// blank line closes the head, any lines before the next status line are trailers. The byte count
// includes line ends. The returned flag is true for every line past the cap and at the end of a
// head that is a redirect to follow.
ResponseHeadWatch::Seen ResponseHeadWatch::take(std::string_view raw_line) {
    std::string_view line = raw_line;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    // A field name never holds "/", so no trailer can pass for a status line.
    Line kind = Line::Trailer;
    // A new status line, such as one after a 1xx answer or on a new hop, starts a fresh head, so
    // the count, status and location all reset.
    if (!head_open_ && line.substr(0, 5) == "HTTP/") {
        kind = Line::Status;
        bytes_ = 0;
        head_open_ = true;
        status_ = status_code(line);
        location_.clear();
    } else if (head_open_) {
        kind = line.empty() ? Line::EndOfHead : Line::Field;
    }
    bytes_ += raw_line.size();
    if (bytes_ > cap_) {
        // over_cap_ stays set for later lines too; the location is not read once the cap is
        // passed.
        over_cap_ = true;
        return {kind, true};
    }
    constexpr std::string_view kLocation = "location:";
    // Only the first Location of a head is kept.
    if (kind == Line::Field && location_.empty() && starts_with_name(line, kLocation)) {
        location_ = std::string(value_after(line, kLocation.size()));
    }
    if (kind != Line::EndOfHead) {
        return {kind, false};
    }
    head_open_ = false;
    const bool redirect =
        status_ == 301 || status_ == 302 || status_ == 303 || status_ == 307 || status_ == 308;
    // The redirect statuses are 301, 302, 303, 307 and 308, so a 300 or 304 never counts. A
    // redirect without a Location is not followed.
    redirect_pending_ = stop_at_redirects_ && redirect && !location_.empty();
    return {kind, redirect_pending_};
}

namespace {

struct CurlUrlDeleter final {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

std::string url_part(CURLU* url, CURLUPart part, unsigned int flags = 0) {
    char* raw = nullptr;
    // Gives an empty string when the part is absent or unreadable, and frees libcurl's copy after
    // taking it.
    if (curl_url_get(url, part, &raw, flags) != CURLUE_OK || raw == nullptr) {
        return {};
    }
    std::string out(raw);
    curl_free(raw);
    return out;
}

// Scheme, host and port: where credentials may go.
struct Origin final {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const Origin&) const = default;
};

struct Target final {
    std::string url;
    Origin origin;
};

// `location` read against `base`, the way a browser resolves it; nullopt when either cannot
// be read.
std::optional<Target> resolve(const char* base, const std::string& location) {
    CurlUrl url(curl_url());
    if (!url || base == nullptr || curl_url_set(url.get(), CURLUPART_URL, base, 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, location.c_str(),
                     CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK) {
        return std::nullopt;
    }
    Target t;
    t.url = url_part(url.get(), CURLUPART_URL);
    t.origin = {ascii_lower(url_part(url.get(), CURLUPART_SCHEME)),
                ascii_lower(url_part(url.get(), CURLUPART_HOST)),
                url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
    // A target without a host, or without a URL, counts as unreadable.
    if (t.url.empty() || t.origin.host.empty()) {
        return std::nullopt;
    }
    return t;
}

std::string header_name(const char* line) {
    const std::string_view l(line);
    // The name ends at ':' or at ';', the form libcurl uses for a header sent with an empty value.
    // It is lowercased for comparison.
    return ascii_lower(l.substr(0, l.find_first_of(":;")));
}

// `headers` without the lines that describe a body (when it was dropped) and without the
// credential lines (when the request left its first origin). False when out of memory.
bool trimmed_headers(const curl_slist* headers, bool body_dropped, bool left_origin,
                     CurlSlist& out) {
    for (const curl_slist* l = headers; l != nullptr; l = l->next) {
        const std::string name = header_name(l->data);
        const bool describes_body = name == "content-type" || name == "content-length" ||
                                    name == "content-encoding" || name == "content-language" ||
                                    name == "content-location";
        const bool credential = name == "authorization" || name == "cookie";
        // Lines are copied in their original order. A line is dropped only for a condition that
        // actually holds, so with neither condition every line is kept.
        if (!(body_dropped && describes_body) && !(left_origin && credential) &&
            !append_header(out, l->data)) {
            return false;
        }
    }
    return true;
}

// Puts the front-end's own header list back when following ends, so the handle never keeps
// a list that died with perform_following.
class HeaderListRestore final {
public:
    HeaderListRestore(CURL* easy, const curl_slist* original) : easy_(easy), original_(original) {}
    // Puts the original pointer back only when a trimmed list was installed; otherwise the handle
    // already holds it.
    ~HeaderListRestore() {
        if (replaced_) {
            curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, original_);
        }
    }
    HeaderListRestore(const HeaderListRestore&) = delete;
    HeaderListRestore& operator=(const HeaderListRestore&) = delete;
    void replaced() { replaced_ = true; }

private:
    CURL* easy_;
    const curl_slist* original_;
    bool replaced_ = false;
};

// The hop's proxy: the caller's own, else the policy's (which may pump events).
std::optional<ProxyRoute> hop_route(const RedirectRules& rules, const std::string& url,
                                    const std::function<bool()>& cancelled) {
    // The caller's own function wins over the policy. A nullopt route is treated by
    // perform_following as a cancel.
    if (rules.proxy) {
        return rules.proxy(url);
    }
    return route_by_policy(url, proxy_policy(), cancelled);
}

std::string host_of(const std::string& url) {
    // Resolving a URL against itself just parses it; an unreadable URL gives an empty host.
    const auto target = resolve(url.c_str(), url);
    return target ? target->origin.host : std::string();
}

long info_long(CURL* easy, CURLINFO what) {
    long value = 0;
    // Gives 0 when libcurl cannot supply the value.
    return curl_easy_getinfo(easy, what, &value) == CURLE_OK ? value : 0;
}

ProxyFault fault_of_connect_answer(long status) {
    // A 407 means credentials are needed, 502/503/504 mean the proxy could not reach the service,
    // and any other refusal is Rejected.
    if (status == 407) {
        return ProxyFault::NeedsCredentials;
    }
    if (status == 502 || status == 503 || status == 504) {
        return ProxyFault::CannotReachService;
    }
    return ProxyFault::Rejected;
}

ProxyFault fault_of_socks_reply(long error) {
    switch (error) {
    case CURLPX_REPLY_CONNECTION_REFUSED:
    case CURLPX_REPLY_HOST_UNREACHABLE:
    case CURLPX_REPLY_NETWORK_UNREACHABLE:
    case CURLPX_REPLY_TTL_EXPIRED:
    case CURLPX_REPLY_GENERAL_SERVER_FAILURE:
        return ProxyFault::CannotReachService;
    case CURLPX_NO_AUTH:
    case CURLPX_RECV_AUTH:
    case CURLPX_SEND_AUTH:
    case CURLPX_USER_REJECTED:
        return ProxyFault::NeedsCredentials;
    case CURLPX_REPLY_NOT_ALLOWED:
        return ProxyFault::Rejected;
    default:
        // Anything else is the proxy not speaking SOCKS as asked: as good as no proxy there.
        return ProxyFault::Refused;
    }
}

bool is_tls_failure(CURLcode code) {
    // These TLS codes can come from either peer, so proxy_failure_of also checks the proxy's
    // verify result before blaming the proxy.
    return code == CURLE_SSL_CONNECT_ERROR || code == CURLE_PEER_FAILED_VERIFICATION ||
           code == CURLE_SSL_CACERT_BADFILE || code == CURLE_SSL_ISSUER_ERROR ||
           code == CURLE_SSL_CERTPROBLEM;
}

// Whether the hop to `url` failed at its proxy, and how.
ProxyFailure proxy_failure_of(CURL* easy, CURLcode code, const ProxyRoute& route,
                              const std::string& url) {
    ProxyFailure failure;
    // A direct hop returns the default failure, which reports no proxy fault.
    if (route.proxy.empty()) {
        return failure;
    }
    failure.proxy = route.shown;
    failure.service = host_of(url);
    const bool socks = ascii_lower(route.proxy.substr(0, 5)) == "socks";
    const long connect_answer = info_long(easy, CURLINFO_HTTP_CONNECTCODE);
    // The branches run in order: proxy name lookup, then a CONNECT answer of 300 or more (such as
    // 407 to a tunnel), then a SOCKS reply, then a refused connection with no CONNECT answer, then
    // the proxy's certificate, and last a plain http reply.
    if (code == CURLE_COULDNT_RESOLVE_PROXY) {
        failure.fault = ProxyFault::NotFound;
    } else if (connect_answer >= 300) {
        failure.fault = fault_of_connect_answer(connect_answer);
        failure.status = connect_answer;
    } else if (code == CURLE_PROXY) {
        failure.fault = fault_of_socks_reply(info_long(easy, CURLINFO_PROXY_ERROR));
    } else if (code == CURLE_COULDNT_CONNECT && connect_answer == 0) {
        // The only connection made through a proxy is the one to the proxy.
        failure.fault = ProxyFault::Refused;
    } else if (is_tls_failure(code) && info_long(easy, CURLINFO_PROXY_SSL_VERIFYRESULT) != 0) {
        failure.fault = ProxyFault::Certificate;
    } else if (!socks && ascii_lower(url.substr(0, 5)) == "http:") {
        // A plain request has no tunnel: the proxy's own refusal comes back as the response.
        // A gateway status is by its definition an intermediary's.
        const long status = info_long(easy, CURLINFO_RESPONSE_CODE);
        if (status == 407 || status == 502 || status == 504) {
            failure.fault = fault_of_connect_answer(status);
            failure.status = status;
        }
    }
    if (failure.fault == ProxyFault::None) {
        // With no fault found, the proxy and service already filled in are discarded.
        return {};
    }
    return failure;
}

} // namespace

// Follows redirects by hand, one hop per round: it picks the hop's proxy, runs the transfer, and
// then decides whether to go on. Following stops after max_redirects, at a target that is not http
// or https, and at any step away from an https start. It turns 301/302/303 on other verbs into GET
// without a body, and drops credentials once the origin changes.
TransferResult perform_following(CURL* easy, ResponseHeadWatch& watch, const RedirectRules& rules,
                                 const std::function<bool()>& cancelled) {
    TransferResult result;
    watch.stop_at_redirects(rules.follow);
    HeaderListRestore restore(easy, rules.headers);
    CurlSlist hop_headers;
    // The first hop's origin is the reference for every later origin comparison and for the https
    // rule.
    std::optional<Origin> first;
    bool body_dropped = false;
    bool left_origin = false;
    // libcurl reports the address set last as the effective one until the transfer runs.
    const char* set_url = nullptr;
    std::string hop_url = rules.url;
    if (hop_url.empty() && curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &set_url) == CURLE_OK &&
        set_url != nullptr) {
        hop_url = set_url;
    }
    for (;;) {
        watch.next_hop();
        const std::optional<ProxyRoute> route = hop_route(rules, hop_url, cancelled);
        // A missing route means the policy was cancelled.
        if (!route) {
            result.code = CURLE_ABORTED_BY_CALLBACK;
            return result;
        }
        result.route = *route;
        if (route->unusable) {
            result.code = CURLE_COULDNT_RESOLVE_PROXY;
            result.proxy_failure = {ProxyFault::Unusable, {}, host_of(hop_url), 0, route->shown};
            return result;
        }
        // The proxy is set again on every hop, because each target host may route differently; an
        // empty string means direct.
        if (!CurlOptions(easy).set(CURLOPT_PROXY, route->proxy.c_str()).ok()) {
            result.code = CURLE_OUT_OF_MEMORY;
            return result;
        }
        result.code = perform_pumped(easy, cancelled);
        result.proxy_failure = proxy_failure_of(easy, result.code, *route, hop_url);
        const char* current = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK) {
            current = nullptr;
        }
        if (!first) {
            // When the first effective URL cannot be read, `first` is an empty Origin. Every
            // target then differs from it, so credentials drop on the first redirect.
            const auto here = current != nullptr ? resolve(current, current) : std::nullopt;
            first = here ? here->origin : Origin{};
        }
        // Without a pending redirect, this hop's result is final, failures included.
        if (!watch.redirect_pending()) {
            return result;
        }
        // Preset so that every refusal below returns with this code.
        result.code = CURLE_TOO_MANY_REDIRECTS;
        // With max_redirects 5, five redirects are followed and the sixth redirect answer is
        // refused.
        if (result.redirects >= rules.max_redirects) {
            result.refused = RedirectRefusal::TooMany;
            return result;
        }
        const std::optional<Target> target = resolve(current, watch.location());
        if (!target || (target->origin.scheme != "http" && target->origin.scheme != "https")) {
            result.refused = RedirectRefusal::BadTarget;
            return result;
        }
        // The rule is judged against the first hop's scheme. An https start can never reach http,
        // while an http start may pass through https and back.
        if (first->scheme == "https" && target->origin.scheme != "https") {
            result.refused = RedirectRefusal::LeavesHttps;
            return result;
        }

        const char* method = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_METHOD, &method) != CURLE_OK) {
            method = nullptr;
        }
        const std::string verb = method != nullptr ? method : "";
        const int status = watch.status();
        CurlOptions next_hop(easy);
        // 307 and 308 keep the method and body. A POST answered with 301, 302 or 303 becomes a
        // GET.
        if ((status == 301 || status == 302 || status == 303) && verb != "GET" && verb != "HEAD") {
            // HTTPGET also drops the body and any custom verb.
            next_hop.set(CURLOPT_CUSTOMREQUEST, nullptr).set(CURLOPT_HTTPGET, 1L);
            body_dropped = true;
        }
        // Leaving the origin is final: coming back to the first origin does not bring credentials
        // back.
        if (!(target->origin == *first) && !left_origin) {
            left_origin = true;
            next_hop.set(CURLOPT_USERNAME, nullptr).set(CURLOPT_PASSWORD, nullptr);
        }
        bool listed = true;
        if (body_dropped || left_origin) {
            CurlSlist trimmed;
            // Each trimmed list is built again from the caller's own rules.headers, with both
            // flags applied as they now stand.
            listed = trimmed_headers(rules.headers, body_dropped, left_origin, trimmed);
            next_hop.set(CURLOPT_HTTPHEADER, trimmed.get());
            restore.replaced();
            // The previous trimmed list is freed only here, after the handle already points to the
            // new one.
            hop_headers = std::move(trimmed); // lives until the list is put back
        }
        // Both a failed header list and a failed URL set report out of memory.
        if (!listed || !next_hop.set(CURLOPT_URL, target->url.c_str()).ok()) {
            result.code = CURLE_OUT_OF_MEMORY;
            return result;
        }
        hop_url = target->url;
        ++result.redirects;
    }
}

void set_ca_file_override(const std::string& pem_path) {
    // Only handles configured by safe_defaults after this call use the new path; an empty path
    // turns the override off for them.
    std::lock_guard lock(ca_mutex());
    ca_override() = pem_path;
}

} // namespace zorvik
