// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Which proxy each request goes through, and what to tell the user when the proxy failed.
//
// One program-wide ProxyPolicy, set once at start by app/ (--proxy, else the settings' proxy=,
// else System), decides for every request the program makes on its own, again for every
// redirect hop:
//   System   the environment, read as curl reads it: for an http address http_proxy (never
//            HTTP_PROXY), for https https_proxy or HTTPS_PROXY, else all_proxy or ALL_PROXY;
//            no_proxy or NO_PROXY names hosts that go direct. When none of the proxy variables
//            (http_proxy, HTTP_PROXY, https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY) is set,
//            libproxy answers from the desktop's settings (GNOME, KDE, a PAC address, WPAD).
//   None     direct connections only.
//   Address  that proxy for every request but the hosts no_proxy names, as with curl -x.
//   Unusable the settings file names a proxy the program cannot use: requests fail before
//            they connect instead of going around the proxy the user wanted.
// A caller that names its own proxy (the request object's SetProxy, the fetch routines' proxy
// argument) gets that one for every hop instead.
//
// Proxies may be http://, https:// or socks5h:// (socks5:// too, whose names are resolved
// here). An https request goes through a CONNECT tunnel, so the certificate checked is the
// service's; an https:// proxy's own certificate is checked as well.
//
// The policy, its parsing, named_route and proxy_failure_text (proxy_policy.cpp) need neither
// libcurl nor libproxy: the program reads its settings with them at start. The routing
// (proxy.cpp) goes with the network part (network/), which keeps its own copy of the policy,
// handed over as it loads.

#include "text/text.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

enum class ProxyMode { System, None, Address, Unusable };

struct ProxyPolicy final {
    ProxyMode mode = ProxyMode::System;
    // Address: the proxy as parse_proxy_setting wrote it ("http://host:port"). Unusable: why,
    // for the user (UTF-8).
    std::string value;
    bool operator==(const ProxyPolicy&) const = default;
};

// Set on the GUI thread before the first request; read by every transfer.
void set_proxy_policy(ProxyPolicy policy);
ProxyPolicy proxy_policy();

struct ProxySetting final {
    std::optional<ProxyPolicy> policy; // nullopt when the text is not acceptable
    std::string error;                 // then why, for the user (UTF-8)
};

// Reads "system", "none" (any letter case) or a proxy's address: host:port with an optional
// http://, https://, socks5:// or socks5h:// in front and "/" behind. A user name or password
// is refused: those belong in the environment, never in the settings file or on the command
// line where other users of the machine can read them.
[[nodiscard]] ProxySetting parse_proxy_setting(std::string_view text);

// The policy as the settings file holds it: "system", "none" or the address.
std::string proxy_setting_text(const ProxyPolicy& policy);

// The proxy of one request.
struct ProxyRoute final {
    std::string proxy; // for libcurl, credentials from the environment included; empty: direct
    std::string shown; // host:port, never credentials; empty when direct
    // The policy is Unusable: no request may go (`shown` then holds why).
    bool unusable = false;
};

// A caller's own proxy, used as given ("host:port" is an HTTP proxy); empty: direct.
ProxyRoute named_route(std::string_view proxy);

// The route the policy gives for `url`. Asking libproxy can take long (a PAC file to fetch,
// a script to run), so it runs on a worker thread while this pumps events; nullopt when
// `cancelled` answered true first.
// Pumps events: the caller's widget may be gone when this returns.
[[nodiscard]] std::optional<ProxyRoute>
route_by_policy(const std::string& url, const ProxyPolicy& policy,
                const std::function<bool()>& cancelled = {});

// --- the system's answer, piece by piece (for tests) -----------------------------------

// What the environment says for an address of `scheme` ("http", "https") on `host`, by
// curl's rules: nullopt when it names no proxy at all (the desktop's settings decide then),
// an empty text for a direct connection.
std::optional<std::string> environment_proxy(std::string_view scheme, std::string_view host);

// Whether no_proxy (or NO_PROXY) of the environment sends `host` direct.
bool environment_bypasses(std::string_view host);

// curl's no_proxy rule: "*", or a list of names (a name matches itself and its subdomains; a
// leading "." changes nothing), IPv4 addresses and ranges ("10.0.0.0/8") and IPv6 addresses
// as written, separated by commas or blanks; letter case does not matter. `host` as in a URL
// (IPv6 in brackets).
bool no_proxy_matches(std::string_view host, std::string_view no_proxy);

// The desktop's proxies for a URL, in libproxy's words ("direct://", "http://host:port",
// "socks5://host:port", ...), best first. Called on a worker thread.
using DesktopProxyLookup = std::function<std::vector<std::string>(const std::string& url)>;

// Tests put a stand-in in libproxy's place; an empty function brings libproxy back.
void set_desktop_proxy_lookup(DesktopProxyLookup lookup);

// libproxy's answer itself; blocks. Its modules come from PX_MODULE_PATH when that is set.
std::vector<std::string> libproxy_lookup(const std::string& url);

// Makes libproxy's factory ahead of the first lookup: it loads libproxy's modules, most of
// what a first lookup costs. Asks nothing of the desktop or the network. Any thread.
void prepare_libproxy();

// The first of libproxy's answers libcurl can use, as libcurl writes it ("" for direct);
// SOCKS 5 becomes socks5h (the proxy resolves names, as GLib does); nullopt when none fits.
std::optional<std::string> usable_desktop_proxy(const std::vector<std::string>& answers);

// --- when the proxy is what failed ------------------------------------------------------

enum class ProxyFault : int {
    None = 0,
    NotFound = 1,           // the proxy's host name does not resolve
    Refused = 2,            // no connection to the proxy: refused, unreachable
    NeedsCredentials = 3,   // 407: none given, or not accepted
    CannotReachService = 4, // the proxy answered that it could not reach the service
    Rejected = 5,           // the proxy would not forward the request (403, ...)
    Certificate = 6,        // an https:// proxy's own certificate is not trusted
    Unusable = 7,           // the settings file's proxy cannot be used
};

struct ProxyFailure final {
    ProxyFault fault = ProxyFault::None;
    std::string proxy;   // as shown: host:port
    std::string service; // the host the request was for
    long status = 0;     // the proxy's HTTP answer (407, 502, ...); 0 when it gave none
    std::string detail;  // Unusable: why (UTF-8)
};

// "代理服务器“127.0.0.1:3128”拒绝了连接……", ready for timed_notice after a page's own
// "…失败：" prefix; empty when the proxy was not what failed.
Text proxy_failure_text(const ProxyFailure& failure);

} // namespace zorvik
