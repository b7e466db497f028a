// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/http_session.h"

#include "codepage/codepage.h"

#include <algorithm>
#include <cstdint>
#include <set>

namespace zorvik {
namespace {

using Clock = std::chrono::steady_clock;

// Every byte from NUL through space, and DEL, counts; bytes of 0x80 and above pass.
bool has_control_or_space(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7F;
    });
}

// Tab and space pass here, since header values contain spaces; add_headers refuses tabs on its
// own.
bool has_control(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\t') || u == 0x7F;
    });
}

// Only spaces and tabs go; a CR or LF stays, so it still fails the callers' later checks.
std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// The request target as it goes on the wire: the program's text becomes UTF-8, and bytes a
// request line cannot carry are percent-encoded. "%" stays, so encoded addresses pass unchanged.
std::string wire_target(std::string_view object_name) {
    static constexpr std::string_view kUnsafe = "\"<>\\^`{|}";
    static constexpr char kHex[] = "0123456789ABCDEF";
    const bool ascii = std::all_of(object_name.begin(), object_name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const std::string utf8 = ascii ? std::string(object_name) : ansi_to_utf8(object_name);
    std::string out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        // Controls, space, DEL, non-ASCII bytes and kUnsafe become upper-case %XY: a space (0x20)
        // gives %20 and '{' (0x7B) gives %7B, while '%', '/', '?' and '&' stay.
        if (u <= 0x20 || u >= 0x7F || kUnsafe.find(c) != std::string_view::npos) {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

// A Content-Length value; 0 when it is not a plain number.
std::size_t parse_length(std::string_view value) {
    value = trim_blanks(value);
    // Eighteen digits at most keeps n below 10^18, within a 64-bit size_t; a signed, longer or
    // comma-listed value reads as 0, the same as no length.
    if (value.empty() || value.size() > 18) {
        return 0;
    }
    std::size_t n = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') {
            return 0;
        }
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return n;
}

} // namespace

// What the callbacks learn while the transfer runs.
struct HttpSession::Progress final {
    ResponseHeadWatch watch{kHeadCap};
    Clock::time_point last_activity = Clock::now();
    bool connected = false;        // a connection is up for the current request
    bool head_complete = false;    // the final (non-1xx) head arrived whole
    bool redirect_pending = false; // that head sends us elsewhere and we follow
    std::size_t announced = 0;     // Content-Length of the current response, 0 when none
    bool unreadable_length = false;
    bool chunked = false;
    bool head_over_cap = false;
    bool body_over_cap = false;
    curl_off_t downloaded = -1;
    curl_off_t uploaded = -1;
    Text head;
    std::string body;

    void touch() { last_activity = Clock::now(); }

    // Returning anything but n makes libcurl abort, which is how a head past its cap or a stop
    // from the watch ends the transfer.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
        auto& p = *static_cast<Progress*>(self);
        const std::size_t n = size * count;
        p.touch();
        const ResponseHeadWatch::Seen seen = p.watch.take(std::string_view(data, n));
        if (p.watch.over_cap()) {
            // Trailers come after a complete head: then it is the body that did not end well.
            if (seen.kind == ResponseHeadWatch::Line::Trailer && p.head_complete) {
                p.body_over_cap = true;
            } else {
                p.head_over_cap = true;
            }
            return 0;
        }
        std::string_view line(data, n);
        // Line endings go before the Content-Length and framing checks and come back as one CRLF
        // when the line is stored.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        switch (seen.kind) {
        case ResponseHeadWatch::Line::Trailer:
            return n; // after the body: no part of the head
        case ResponseHeadWatch::Line::Status:
            // A new response (after 1xx, a redirect or a proxy tunnel) replaces the last one.
            p.head.clear();
            // Bytes written for an earlier response, such as a redirect's page, must not pass as
            // the final body.
            p.body.clear();
            p.head_complete = false;
            p.redirect_pending = false;
            p.announced = 0;
            p.unreadable_length = false;
            p.chunked = false;
            break;
        case ResponseHeadWatch::Line::EndOfHead:
            p.head += "\r\n";
            // A 1xx head never completes, so its fields are dropped when the next status line
            // arrives.
            if (p.watch.status() >= 200) {
                p.head_complete = true;
                p.redirect_pending = p.watch.redirect_pending();
            }
            return seen.stop ? 0 : n;
        case ResponseHeadWatch::Line::Field:
            break;
        }
        // The prefix test ignores case and a later line replaces an earlier one: "Content-Length:
        // 42" gives announced 42.
        if (ascii_iequals(line.substr(0, 15), "content-length:")) {
            p.announced = parse_length(line.substr(15));
        }
        p.unreadable_length = p.unreadable_length || announces_unreadable_length(line);
        p.chunked = p.chunked || announces_chunked_body(line);
        for (const char c : line) {
            if (c != '\0') { // Text holds no zero byte
                p.head += c;
            }
        }
        p.head += "\r\n";
        return n;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
        auto& p = *static_cast<Progress*>(self);
        const std::size_t n = size * count;
        p.touch();
        // A chunk that would pass kBodyCap ends the whole transfer rather than being cut short.
        if (p.body.size() + n > kBodyCap) {
            p.body_over_cap = true;
            return 0;
        }
        // One allocation when the first chunk is shorter than the announced length, capped at
        // kBodyCap so a huge Content-Length cannot claim more.
        if (p.body.empty() && p.announced > n) {
            p.body.reserve(std::min(p.announced, kBodyCap)); // one allocation for the body
        }
        p.body.append(data, n);
        return n;
    }

    static int on_progress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
        auto& p = *static_cast<Progress*>(self);
        // libcurl calls this even while nothing moves, so only a changed counter touches the
        // clock; otherwise the idle limit in send could never be reached.
        if (dlnow != p.downloaded || ulnow != p.uploaded) {
            p.downloaded = dlnow;
            p.uploaded = ulnow;
            p.touch();
        }
        return 0;
    }

    // libcurl calls this once a connection is ready, before each request goes out; clearing
    // redirect_pending marks that a followed redirect got that far, so finish no longer counts the
    // failure as Connecting for it.
    static int on_connected(void* self, char*, char*, int, int) {
        auto& p = *static_cast<Progress*>(self);
        p.connected = true;
        p.redirect_pending = false;
        p.touch();
        return CURL_PREREQFUNC_OK;
    }
};

std::optional<UrlParts> split_url(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) {
        return std::nullopt;
    }
    UrlParts parts;
    const std::string_view scheme = url.substr(0, scheme_end);
    if (ascii_iequals(scheme, "https")) {
        parts.secure = true;
    } else if (!ascii_iequals(scheme, "http")) {
        return std::nullopt;
    }
    const std::string_view rest = url.substr(scheme_end + 3);
    if (has_control_or_space(rest)) {
        return std::nullopt;
    }
    const std::size_t authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    const std::string_view tail =
        authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
    // Only text after the last '@' of the authority is kept, and the authority ends at the first
    // '/', '?' or '#', so an '@' in the path is not taken as user information.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port_text;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return std::nullopt;
            }
            port_text = after.substr(1);
        }
    } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port_text = authority.substr(colon + 1);
    }
    if (host.empty() || host == "[]") {
        return std::nullopt;
    }
    parts.host = Text(host);
    parts.port = parts.secure ? 443 : 80;
    if (!port_text.empty()) {
        if (port_text.size() > 5 || !std::all_of(port_text.begin(), port_text.end(),
                                                 [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        // Five digits at most, so stoi cannot throw; 99999 still fails the range check.
        const int port = std::stoi(std::string(port_text));
        if (port < 1 || port > 65535) {
            return std::nullopt;
        }
        parts.port = port;
    }
    // The path, then the query; an empty path still carries its query.
    const bool has_path = !tail.empty() && tail.front() == '/';
    parts.object_name = has_path ? Text(tail) : "/" + Text(tail);
    if (const std::size_t hash = parts.object_name.find('#'); hash != Text::npos) {
        parts.object_name.resize(hash); // a fragment never goes to the server
    }
    return parts;
}

HttpSession::HttpSession() : progress_(std::make_unique<Progress>()) {}

HttpSession::~HttpSession() = default;

bool HttpSession::platform_supported() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info == nullptr || info->protocols == nullptr) {
        return false;
    }
    bool http = false;
    bool https = false;
    for (const char* const* p = info->protocols; *p != nullptr; ++p) {
        http = http || std::string_view(*p) == "http";
        https = https || std::string_view(*p) == "https";
    }
    return http && https;
}

bool HttpSession::open(std::string_view proxy) {
    // Each call replaces the handle, dropping options set before, and clears the old proxy before
    // the new one is checked.
    easy_ = make_curl_easy();
    if (!easy_) {
        return false;
    }
    named_proxy_.reset();
    if (!proxy.empty()) {
        if (has_control_or_space(proxy)) {
            return false;
        }
        const std::size_t scheme_end = proxy.find("://");
        // A proxy without a scheme passes; any scheme but http is refused.
        if (scheme_end != std::string_view::npos &&
            !ascii_iequals(proxy.substr(0, scheme_end), "http")) {
            return false; // an HTTP proxy only
        }
        named_proxy_ = named_route(proxy);
    }
    Progress* p = progress_.get();
    // All callbacks get the same Progress, whose address stays fixed because progress_ is never
    // reassigned; PATH_AS_IS stops libcurl collapsing /../, and NOPROGRESS 0 is what turns the
    // transfer-info callback on.
    return CurlOptions(easy_.get())
        .safe_defaults()
        .set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1))
        .set(CURLOPT_PATH_AS_IS, 1L)
        .set(CURLOPT_HEADERFUNCTION, &Progress::on_header)
        .set(CURLOPT_HEADERDATA, p)
        .set(CURLOPT_WRITEFUNCTION, &Progress::on_body)
        .set(CURLOPT_WRITEDATA, p)
        .set(CURLOPT_NOPROGRESS, 0L)
        .set(CURLOPT_XFERINFOFUNCTION, &Progress::on_progress)
        .set(CURLOPT_XFERINFODATA, p)
        .set(CURLOPT_PREREQFUNCTION, &Progress::on_connected)
        .set(CURLOPT_PREREQDATA, p)
        .ok();
}

// Connecting gets one time-out and the whole transfer four, matching send's deadline: 5000 ms
// allows 5 s to connect and 20 s in all.
bool HttpSession::set_timeouts(std::chrono::milliseconds timeout) {
    if (!easy_ || timeout.count() <= 0) {
        return false;
    }
    timeout_ = timeout;
    const auto ms = static_cast<long>(timeout.count());
    return CurlOptions(easy_.get())
        .set(CURLOPT_CONNECTTIMEOUT_MS, ms)
        .set(CURLOPT_TIMEOUT_MS, 4 * ms)
        .ok();
}

// Nothing goes on the network here. '/', '?', '#' and '@' are refused because open_request pastes
// the host into a URL, where they would change its meaning.
bool HttpSession::connect(std::string_view host, int port) {
    if (!easy_ || host.empty() || has_control_or_space(host) ||
        host.find_first_of("/?#@") != std::string_view::npos || port < 1 || port > 65535) {
        return false;
    }
    host_ = Text(host);
    port_ = port;
    return true;
}

bool HttpSession::open_request(std::string_view verb, std::string_view object_name, bool secure) {
    if (!easy_ || host_.empty() || !is_token(verb) || object_name.empty() ||
        object_name.front() != '/') {
        return false;
    }
    url_ = (secure ? "https://" : "http://") + host_ + ":" + std::to_string(port_) +
           wire_target(object_name);
    verb_ = Text(verb);
    head_only_ = verb == "HEAD";
    return CurlOptions(easy_.get()).set(CURLOPT_URL, url_.c_str()).ok();
}

bool HttpSession::set_credentials(CredentialTarget target, std::string_view user_name,
                                  std::string_view password) {
    // libcurl takes C strings, so an embedded NUL would silently cut the name or password short.
    if (user_name.find('\0') != std::string_view::npos ||
        password.find('\0') != std::string_view::npos) {
        return false;
    }
    const std::string user(user_name);
    const std::string pass(password);
    CurlOptions options(easy_.get());
    if (target == CredentialTarget::Server) {
        options.set(CURLOPT_HTTPAUTH, CURLAUTH_BASIC)
            .set(CURLOPT_USERNAME, user.c_str())
            .set(CURLOPT_PASSWORD, pass.c_str());
    } else {
        options.set(CURLOPT_PROXYAUTH, CURLAUTH_BASIC)
            .set(CURLOPT_PROXYUSERNAME, user.c_str())
            .set(CURLOPT_PROXYPASSWORD, pass.c_str());
    }
    return options.ok();
}

bool HttpSession::apply_certificate_policy() {
    // 2 is libcurl's setting that requires the certificate to match the host name.
    return CurlOptions(easy_.get())
        .set(CURLOPT_SSL_VERIFYPEER, 1L)
        .set(CURLOPT_SSL_VERIFYHOST, 2L)
        .ok();
}

bool HttpSession::disable_cookie_engine() {
    // "ALL" erases every cookie held in memory; reading the list back proves none remain, and
    // CurlSlist frees what libcurl returned.
    if (!CurlOptions(easy_.get()).set(CURLOPT_COOKIELIST, "ALL").ok()) {
        return false;
    }
    curl_slist* cookies = nullptr;
    if (curl_easy_getinfo(easy_.get(), CURLINFO_COOKIELIST, &cookies) != CURLE_OK) {
        return false;
    }
    const CurlSlist owned(cookies);
    return owned == nullptr;
}

bool HttpSession::set_follow_redirects(bool follow) {
    if (!easy_) {
        return false;
    }
    follow_redirects_ = follow;
    return true;
}

bool HttpSession::add_headers(std::string_view block) {
    if (!easy_) {
        return false;
    }
    CurlSlist list;
    std::set<Text> names;
    // Lines split at CRLF, the last needing none, and empty ones are skipped; one bad line refuses
    // the block and leaves the previous list in force.
    while (!block.empty()) {
        const std::size_t end = block.find("\r\n");
        const std::string_view line = block.substr(0, end);
        block = end == std::string_view::npos ? std::string_view() : block.substr(end + 2);
        if (line.empty()) {
            continue;
        }
        const std::size_t colon = line.find(':');
        // A tab or other control byte is refused so no value can carry a line break into another
        // header.
        if (colon == std::string_view::npos || has_control(line) ||
            line.find('\t') != std::string_view::npos) {
            return false;
        }
        const std::string_view name = trim_blanks(line.substr(0, colon));
        const std::string_view value = trim_blanks(line.substr(colon + 1));
        if (!is_token(name)) {
            return false;
        }
        names.insert(ascii_lower(name));
        // "Name;" is libcurl's way to send a header with an empty value.
        const std::string wire =
            value.empty() ? std::string(name) + ";" : std::string(name) + ": " + std::string(value);
        if (!append_header(list, wire)) {
            return false;
        }
    }
    // libcurl's own defaults that WinHTTP never sends: only the caller's lines go out.
    for (const char* own : {"accept", "content-type", "expect"}) {
        if (names.count(own) == 0 && !append_header(list, std::string(own) + ":")) {
            return false;
        }
    }
    if (!CurlOptions(easy_.get()).set(CURLOPT_HTTPHEADER, list.get()).ok()) {
        return false;
    }
    // libcurl keeps a pointer to the list, not a copy, so the list must live here until replaced.
    header_list_ = std::move(list);
    return true;
}

bool HttpSession::set_method(const Bytes& body) {
    CurlOptions options(easy_.get());
    if (head_only_) {
        return options.set(CURLOPT_NOBODY, 1L).ok();
    }
    // libcurl's own verb: POST with fields, else GET; any other goes as a custom one.
    std::string_view own_verb = "GET";
    // body_copy_ holds the fields because libcurl reads POSTFIELDS from the given memory during
    // the transfer. E.g. PUT with a body goes as POST fields with custom verb PUT; DELETE without
    // one goes as GET with custom verb DELETE.
    if (!body.empty() || verb_ == "POST" || verb_ == "PUT") {
        // A body (even an empty one for POST and PUT) goes with its Content-Length.
        body_copy_.assign(body.begin(), body.end());
        options.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_copy_.size()))
            .set(CURLOPT_POSTFIELDS, body_copy_.data());
        own_verb = "POST";
    } else {
        options.set(CURLOPT_HTTPGET, 1L);
    }
    if (verb_ != own_verb) {
        options.set(CURLOPT_CUSTOMREQUEST, verb_.c_str());
    }
    return options.ok();
}

bool HttpSession::send(const Bytes& body) {
    // url_ is set only by open_request, which needs connect, which needs the handle from open:
    // that is the order before send.
    if (!easy_ || url_.empty()) {
        failed_in_ = Phase::Connecting;
        return false;
    }
    // Without a block of its own the request still goes without libcurl's default lines.
    const bool ok = (header_list_ != nullptr || add_headers({})) && set_method(body);
    sent_ = true;
    if (!ok) {
        failed_in_ = Phase::Sending;
        return false;
    }

    Progress& p = *progress_;
    // Reset in place, not replaced, so the pointer the callbacks got in open stays valid.
    p = Progress{};
    const auto idle_limit = timeout_;
    // Four time-outs for the whole exchange, redirects included.
    const auto deadline = Clock::now() + 4 * timeout_;
    // Once connected, a transfer where nothing moves for the time-out is over.
    RedirectRules rules{follow_redirects_, kMaxRedirects, header_list_.get(), url_, {}};
    if (named_proxy_) {
        rules.proxy = [route = *named_proxy_](const std::string&) { return route; };
    }
    const TransferResult result =
        perform_following(easy_.get(), p.watch, rules, [&p, idle_limit, deadline] {
            const auto now = Clock::now();
            return (p.connected && now - p.last_activity > idle_limit) || now > deadline;
        });
    proxy_failure_ = result.proxy_failure;
    finish(result.code);
    // True once the request went out, even when the response then failed; receive_response and
    // read_body tell those apart.
    return failed_in_ != Phase::Connecting && failed_in_ != Phase::Sending;
}

// The head is taken only when a final one arrived whole; the body is always handed on, partial or
// not.
void HttpSession::finish(CURLcode code) {
    Progress& p = *progress_;
    if (p.head_complete) {
        head_ = p.head;
    }
    body_ = std::move(p.body);
    // libcurl's success still fails when announces_unreadable_length matched a head line and the
    // body is not chunked, since its end cannot then be trusted.
    if (code == CURLE_OK && p.head_complete && p.unreadable_length && !p.chunked) {
        failed_in_ = Phase::Reading;
        return;
    }
    if (code == CURLE_OK) {
        failed_in_ = p.head_complete ? Phase::Done : Phase::Waiting;
        return;
    }
    curl_off_t uploaded = 0;
    if (curl_easy_getinfo(easy_.get(), CURLINFO_SIZE_UPLOAD_T, &uploaded) != CURLE_OK) {
        uploaded = 0;
    }
    // With a body the request is out only once all of body_copy_ was uploaded, e.g. 300 of 512
    // bytes is not; without one it always is.
    const bool request_out = !head_only_ && !body_copy_.empty()
                                 ? uploaded >= static_cast<curl_off_t>(body_copy_.size())
                                 : true;
    // Checked in order: head cap or too many redirects, body cap, no connection or an unfinished
    // redirect, then a send error or short upload, which counts as Reading only when the head
    // already came.
    if (p.head_over_cap || code == CURLE_TOO_MANY_REDIRECTS) {
        failed_in_ = Phase::Waiting;
    } else if (p.body_over_cap) {
        failed_in_ = Phase::Reading;
    } else if (!p.connected || p.redirect_pending) {
        failed_in_ = Phase::Connecting;
    } else if (code == CURLE_SEND_ERROR || !request_out) {
        failed_in_ = p.head_complete ? Phase::Reading : Phase::Sending;
    } else if (!p.head_complete) {
        failed_in_ = Phase::Waiting;
    } else {
        failed_in_ = Phase::Reading;
    }
    // The head survives only a Reading failure, so the caller still sees the status of a response
    // whose body broke off.
    if (failed_in_ != Phase::Reading) {
        head_.clear();
    }
}

bool HttpSession::receive_response() const {
    // True when a whole final head is there: the exchange finished, or broke off only during the
    // body.
    return sent_ && (failed_in_ == Phase::Done || failed_in_ == Phase::Reading);
}

bool HttpSession::read_body(std::string& body) {
    // Moves the body out, partial bytes after a Reading failure included; clearing body_ makes a
    // second call yield nothing.
    body = std::move(body_);
    body_.clear();
    return sent_ && failed_in_ == Phase::Done;
}

} // namespace zorvik
