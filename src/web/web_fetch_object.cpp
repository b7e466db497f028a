// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/web_fetch_object.h"

#include "cipher/base64.h"
#include "platform/request_object.h"
#include "web/header_cookie.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <utility>

namespace zorvik {
namespace {

constexpr std::string_view kCrLf = "\r\n";
// With the 15-second default constant this comes to 15000 ms.
constexpr std::int32_t kDefaultTimeoutMs = kWebFetchObjectDefaultTimeoutSeconds * 1000;
constexpr std::int32_t kIgnoreCommonCertErrors = 0x3300;
constexpr int kProxyNamed = 2;

// Indexed by the method number after clamping, so the order here must match the method numbers in
// the header's table: index 1 is POST, 2 is HEAD, and so on.
constexpr std::array<std::string_view, 8> kVerbs = {"GET",     "POST",   "HEAD",  "PUT",
                                                    "OPTIONS", "DELETE", "TRACE", "CONNECT"};

// One default header: `key` is what the caller's block is searched for, `line` is what gets added
// when it is missing, and `post_only` keeps the header to method 1 (POST).
struct DefaultHeader final {
    std::string_view key;
    std::string_view line; // Referer gets the URL appended
    bool post_only;
};

constexpr std::array<DefaultHeader, 5> kDefaultHeaders = {{
    {"Accept:", "Accept: */*", false},
    {"Referer:", "Referer: ", false},
    {"Accept-Language:", "Accept-Language: zh-cn", false},
    {"User-Agent:", "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)", false},
    {"Content-Type:", "Content-Type: application/x-www-form-urlencoded", true},
}};

Variant int_arg(std::int64_t v) {
    return Variant(static_cast<std::int32_t>(v));
}

// Seconds to milliseconds without overflowing the object's 32-bit time-outs.
std::int32_t timeout_ms(int seconds) {
    // Zero or negative seconds take the default, so timeout_ms(0) is 15000. The product is
    // computed in 64 bits, so 3000000 s (3e9 ms) clamps to 2147483647 instead of wrapping.
    if (seconds < 1) {
        return kDefaultTimeoutMs;
    }
    const std::int64_t ms = static_cast<std::int64_t>(seconds) * 1000;
    return ms > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                         : static_cast<std::int32_t>(ms);
}

// Values go as byte arrays, so they reach the server byte for byte whatever their code page.
void set_request_header(const ObjectRef& request, std::string_view name, std::string_view value) {
    call_method(request, "SetRequestHeader", {Variant::from_text(name), Variant(bytes_of(value))});
}

// The address as a Referer: without the user name and password, which would go to every
// server the request reaches, and without the fragment, which never leaves the client.
Text referer_of(std::string_view url) {
    Text out(url);
    if (const int fragment = find(out, "#"); fragment > 0) {
        out.resize(static_cast<std::size_t>(fragment - 1));
    }
    const int scheme_end = find(out, "://");
    if (scheme_end < 0) {
        return out;
    }
    // host_start is the 1-based position of the first authority byte, 8 in the example.
    // authority_end starts one past the end, so a URL with no '/' or '?' after the host treats the
    // whole tail as authority.
    const int host_start = scheme_end + 3;
    int authority_end = static_cast<int>(out.size()) + 1;
    for (const std::string_view stop : {"/", "?"}) {
        if (const int at = find(out, stop, host_start); at > 0) {
            authority_end = std::min(authority_end, at);
        }
    }
    // The last '@' before the authority ends marks the end of the user info, so a password that
    // itself holds '@' is removed whole. An '@' in the path or query is never reached.
    int user_info_end = -1;
    for (int at = find(out, "@", host_start); at > 0 && at < authority_end;
         at = find(out, "@", at + 1)) {
        user_info_end = at;
    }
    if (user_info_end > 0) {
        out.erase(static_cast<std::size_t>(host_start - 1),
                  static_cast<std::size_t>(user_info_end - host_start + 1));
    }
    return out;
}

// The response's header lines, exactly as they arrived (a zero byte, which Text cannot
// hold, left out).
Text response_header_lines(const ObjectRef& request) {
    const Bytes raw = to_bytes(get_property(request, "ResponseHeaderBytes"));
    Text lines;
    lines.reserve(raw.size());
    for (const unsigned char byte : raw) {
        if (byte != 0) {
            lines += static_cast<char>(byte);
        }
    }
    return lines;
}

void set_header_line(const ObjectRef& request, std::string_view line) {
    // A line whose name comes out empty sets nothing.
    const Text name = header_line_name(line);
    if (!name.empty()) {
        set_request_header(request, name, header_line_value(line));
    }
}

// Balances co_initialize on every way out.
class ComScope final {
public:
    // web_fetch_object declares this before its object, so uninitialisation comes only after the
    // object has been released.
    ComScope() { co_initialize(); }
    ~ComScope() { co_uninitialize(); }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
};

// Time-outs, proxy, Open and the options, in the order the object wants them.
void open_request(const ObjectRef& request, std::string_view verb, std::string_view url,
                  int timeout, const Text& proxy, bool no_redirect) {
    // -1 skips SetTimeouts and keeps whatever time-outs the object already has. Any other value, 0
    // included, sets all four time-outs to the same number of milliseconds.
    if (timeout != -1) {
        const std::int32_t t = timeout_ms(timeout);
        call_method(request, "SetTimeouts", {int_arg(t), int_arg(t), int_arg(t), int_arg(t)});
    }
    // An empty proxy leaves the object's proxy setting untouched.
    if (!proxy.empty()) {
        call_method(request, "SetProxy", {int_arg(kProxyNamed), Variant::from_text(proxy)});
    }
    // The third argument, false, opens the request as synchronous.
    call_method(request, "Open",
                {Variant::from_text(verb), Variant::from_text(url), Variant(false)});
    // Redirects are switched off only when asked; otherwise the object's own setting stays.
    if (no_redirect) {
        put_property(request, "Option", {int_arg(kRequestOptionEnableRedirects)}, int_arg(0));
    }
    // The object keeps verifying certificates whatever these flags say.
    put_property(request, "Option", {int_arg(kRequestOptionSslErrorIgnoreFlags)},
                 int_arg(kIgnoreCommonCertErrors));
}

// The caller's header block completed with the default headers the caller left out.
Text header_block(Text block, bool add_defaults, bool normalise, int verb_index,
                  std::string_view url) {
    // Each missing default is appended after a CR LF, so an empty caller block begins with an
    // empty line, which set_header_lines skips. For a POST with an empty block the result has all
    // five default lines; any other method gets four, without Content-Type.
    if (add_defaults) {
        for (const DefaultHeader& row : kDefaultHeaders) {
            if (row.post_only && verb_index != 1) {
                continue;
            }
            if (!contains(block, row.key, true)) {
                block += kCrLf;
                block += row.line;
                if (row.key == "Referer:") {
                    block += referer_of(url);
                }
            }
        }
    }
    return normalise ? normalise_header_block(block) : block;
}

void set_proxy_credentials(const ObjectRef& request, const Text& user, const Text& password,
                           int target) {
    // The credentials go to the object for the given target. For target 1, the proxy, a Basic
    // Proxy-Authorization header is also built from base64 of "user:password", so it goes out with
    // this request.
    call_method(request, "SetCredentials",
                {Variant::from_text(user), Variant::from_text(password), int_arg(target)});
    if (target == 1) {
        const Text credentials = user + ":" + password;
        set_request_header(request, "Proxy-Authorization",
                           "Basic " + base64_encode(bytes_of(credentials)));
    }
}

// Every line of the block but "Connection: keep-alive", which is the object's business.
void set_header_lines(const ObjectRef& request, const Text& block) {
    // A block without CR LF is sent as one single line, even when that line is the keep-alive one.
    if (find(block, kCrLf) < 0) {
        set_header_line(request, block);
        return;
    }
    for (const Text& line : split(block, kCrLf)) {
        if (line.empty()) {
            continue;
        }
        // Only the exact name "Connection" with the exact value "keep-alive" is dropped; any other
        // Connection line goes through.
        if (header_line_name(line) == "Connection" && header_line_value(line) == "keep-alive") {
            continue;
        }
        set_header_line(request, line);
    }
}

// The cookie items the response's Set-Cookie lines set, joined by "; ".
Text set_cookies_of(const Text& headers) {
    Text cookies;
    for (const Text& line : split(headers, kCrLf)) {
        // The name must be exactly "Set-Cookie" before the first ": ". Each item is followed by ";
        // " and the last separator is trimmed below, so a response without Set-Cookie lines gives
        // empty text.
        if (text_before(line, ": ") == "Set-Cookie") {
            cookies += set_cookie_item(line);
            cookies += "; ";
        }
    }
    if (ends_with(cookies, "; ")) {
        cookies.resize(cookies.size() - 2);
    }
    return cookies;
}

} // namespace

Bytes web_fetch_object(std::string_view url, std::optional<int> method,
                       std::optional<Text> post_text, Text* send_cookies, Text* returned_cookies,
                       Text* extra_headers, Text* response_headers, int* status_code,
                       std::optional<bool> no_redirect, std::optional<Bytes> post_bytes,
                       std::optional<Text> proxy, std::optional<int> timeout_seconds,
                       std::optional<Text> proxy_user_name, std::optional<Text> proxy_password,
                       std::optional<int> credential_target,
                       std::optional<ObjectRef> request_object, std::optional<bool> merge_cookies,
                       std::optional<bool> add_default_headers,
                       std::optional<bool> normalise_header_names) {
    // Left-out arguments take their defaults here: method 0, no proxy and no proxy user.
    const int method_number = method.value_or(0);
    const Text proxy_text = proxy.value_or(Text());
    const Text user = proxy_user_name.value_or(Text());
    // Numbers outside 0..7 fall back to GET, so both 9 and -1 give index 0.
    const int verb_index = (method_number < 0 || method_number > 7) ? 0 : method_number;
    const std::string_view verb = kVerbs[static_cast<std::size_t>(verb_index)];

    // The object, opened.
    ComScope com;
    ObjectRef request;
    // A caller's object is used as given. When none is given and none can be created, the call
    // returns an empty body before anything is sent, and every output keeps its old value.
    if (request_object) {
        request = *request_object;
    } else if (!create_object(request, kRequestObjectProgId)) {
        return {};
    }
    // A left-out timeout_seconds becomes 0, which sets the 15 s default; only an explicit -1 keeps
    // the object's own time-outs.
    open_request(request, verb, url, timeout_seconds.value_or(0), proxy_text,
                 no_redirect.value_or(false));

    // Its headers: the caller's block completed, credentials, cookies.
    const Text block = header_block(extra_headers != nullptr ? *extra_headers : Text(),
                                    add_default_headers.value_or(true),
                                    normalise_header_names.value_or(true), verb_index, url);
    // The completed block is written back before Send, so the caller's variable holds it whatever
    // the response turns out to be.
    if (extra_headers != nullptr) {
        *extra_headers = block;
    }
    // Proxy credentials are set only when there is both a proxy and a user name. An empty password
    // is passed as it is, and credential_target defaults to 1.
    if (!proxy_text.empty() && !user.empty()) {
        set_proxy_credentials(request, user, proxy_password.value_or(Text()),
                              credential_target.value_or(1));
    }
    // A given send_cookies is always sent as a Cookie header, even when empty. Any "Cookie:" in it
    // is removed first, and the stripped text stays in the caller's variable.
    if (send_cookies != nullptr) {
        if (!send_cookies->empty() && contains(*send_cookies, "Cookie:", true)) {
            *send_cookies = replace_all(*send_cookies, "Cookie:", {}, true);
        }
        set_request_header(request, "Cookie", *send_cookies);
    }
    set_header_lines(request, block);

    // Send, then read the response.
    if (post_bytes && !post_bytes->empty()) {
        // Non-empty post_bytes are moved into the variant and take precedence over post_text.
        // Otherwise post_text, or empty text, becomes the body.
        call_method(request, "Send", {Variant(std::move(*post_bytes))});
    } else {
        call_method(request, "Send", {Variant::from_text(post_text.value_or(Text()))});
    }
    // Kept as a variant until the object is released, so the body moves out without a copy.
    Variant body_value = get_property(request, "ResponseBody");
    // Headers and status are read from the object before it is released, then copied into
    // whichever outputs the caller gave.
    const Text headers = response_header_lines(request);
    const int status = to_integer(get_property(request, "Status"));
    if (response_headers != nullptr) {
        *response_headers = headers;
    }
    if (status_code != nullptr) {
        *status_code = status;
    }
    // With merging on and a send_cookies given, the new cookies are merged into the sent list.
    // returned_cookies then receives the result, replacing what it held.
    Text cookies = set_cookies_of(headers);
    if (merge_cookies.value_or(true) && send_cookies != nullptr) {
        cookies = merge_cookie_lists(*send_cookies, cookies);
    }
    if (returned_cookies != nullptr) {
        *returned_cookies = std::move(cookies);
    }

    // The object is released while the ComScope is still alive, before the body is converted.
    release(request);
    return to_bytes(std::move(body_value));
}

// Hands each field to the positional overload in order, moving the owned optionals out of the
// by-value copy.
Bytes web_fetch_object(WebFetchObjectArgs a) {
    return web_fetch_object(
        a.url, a.method, std::move(a.post_text), a.send_cookies, a.returned_cookies,
        a.extra_headers, a.response_headers, a.status_code, a.no_redirect, std::move(a.post_bytes),
        std::move(a.proxy), a.timeout_seconds, std::move(a.proxy_user_name),
        std::move(a.proxy_password), a.credential_target, std::move(a.request_object),
        a.merge_cookies, a.add_default_headers, a.normalise_header_names);
}

} // namespace zorvik
