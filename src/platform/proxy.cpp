// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/proxy.h"

#include "codepage/codepage.h"
#include "platform/event_pump.h"

#include <curl/curl.h>
#include <proxy.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace zorvik {
namespace {

// Guards stored_lookup() only. The lookup is copied out under the lock and then called without
// holding it.
std::mutex& lookup_mutex() {
    static std::mutex m;
    return m;
}
DesktopProxyLookup& stored_lookup() {
    static DesktopProxyLookup lookup;
    return lookup;
}

// A variable as curl reads it: unset and empty are the same.
const char* env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

struct CurlUrlDeleter final {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

struct SchemeHost final {
    std::string scheme;
    std::string host;
};

// Parses with libcurl's URL API, so the scheme and host come out as curl itself reads them, both
// lower-cased. Returns nullopt when the URL does not parse or lacks either part.
std::optional<SchemeHost> scheme_and_host(const std::string& url) {
    const std::unique_ptr<CURLU, CurlUrlDeleter> u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    SchemeHost out;
    for (auto [part, into] :
         {std::pair{CURLUPART_SCHEME, &out.scheme}, std::pair{CURLUPART_HOST, &out.host}}) {
        char* raw = nullptr;
        if (curl_url_get(u.get(), part, &raw, 0) != CURLUE_OK || raw == nullptr) {
            return std::nullopt;
        }
        *into = ascii_lower(raw);
        curl_free(raw);
    }
    return out;
}

// --- curl's no_proxy rule --------------------------------------------------------------

bool prefix_bits_match(const unsigned char* a, const unsigned char* b, unsigned bits) {
    // Compares the first `bits` bits: whole bytes with memcmp, then the top `rest` bits of the
    // next byte. Example: bits 20 compares two bytes, then the third byte under mask 0xF0.
    const unsigned bytes = bits / 8;
    if (std::memcmp(a, b, bytes) != 0) {
        return false;
    }
    const unsigned rest = bits % 8;
    if (rest == 0) {
        return true;
    }
    const auto mask = static_cast<unsigned char>(0xFF << (8 - rest));
    return (a[bytes] & mask) == (b[bytes] & mask);
}

// `pattern` is an address, with "/bits" or without (then the whole address).
bool address_matches(int family, std::string_view host, std::string_view pattern) {
    const unsigned all_bits = family == AF_INET ? 32 : 128;
    unsigned bits = all_bits;
    if (const std::size_t slash = pattern.find('/'); slash != std::string_view::npos) {
        const std::string number(pattern.substr(slash + 1));
        bits = static_cast<unsigned>(std::strtoul(number.c_str(), nullptr, 10));
        pattern = pattern.substr(0, slash);
        if (bits == 0) {
            bits = all_bits;
        }
        if (bits > all_bits) {
            return false;
        }
    }
    unsigned char a[16] = {};
    unsigned char b[16] = {};
    const std::string h(host);
    const std::string p(pattern);
    // Both sides must parse as addresses of the given family, so a name pattern never matches an
    // address host.
    return inet_pton(family, h.c_str(), a) == 1 && inet_pton(family, p.c_str(), b) == 1 &&
           prefix_bits_match(a, b, bits);
}

bool token_matches(std::string_view name, int family, std::string_view token) {
    // Only a dotted IPv4 host arrives with a family, and it is compared as an address or block
    // alone. Names and bracketed IPv6 hosts keep family 0 and go through the name rules below.
    if (family != 0) {
        return address_matches(family, name, token);
    }
    if (!token.empty() && token.back() == '.') {
        token.remove_suffix(1);
    }
    if (!token.empty() && token.front() == '.') {
        token.remove_prefix(1);
    }
    if (token.empty() || token.size() > name.size()) {
        return false;
    }
    // At equal length the two must be equal ignoring case. A shorter token must match the name's
    // tail right after a dot: "b.com" matches "a.b.com" but not "ab.com".
    if (token.size() == name.size()) {
        return ascii_iequals(token, name);
    }
    // A domain matches its subdomains, never a name that merely ends the same way.
    return name[name.size() - token.size() - 1] == '.' &&
           ascii_iequals(token, name.substr(name.size() - token.size()));
}

// --- the desktop's answer, on a worker thread ------------------------------------------

struct PendingLookup final {
    // Shared by the waiting caller and the worker. The worker writes answers and sets done under
    // the mutex, and the shared_ptr keeps the object alive for whichever side ends last.
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    std::vector<std::string> answers;
};

DesktopProxyLookup current_lookup() {
    std::lock_guard lock(lookup_mutex());
    // An installed lookup wins; with none, libproxy_lookup is used. The copy lets the worker keep
    // its own even if set_desktop_proxy_lookup replaces the stored one meanwhile.
    return stored_lookup() ? stored_lookup() : DesktopProxyLookup(&libproxy_lookup);
}

// libproxy's answer for `url`, while the window keeps painting; nullopt when cancelled.
std::optional<std::vector<std::string>> ask_desktop(const std::string& url,
                                                    const std::function<bool()>& cancelled) {
    auto pending = std::make_shared<PendingLookup>();
    DesktopProxyLookup lookup = current_lookup();
    try {
        // Detached, so a lookup the user gave up on never holds up the window or the end of
        // the program; it owns what it touches.
        std::thread([pending, lookup, url] {
            std::vector<std::string> answers = lookup(url);
            const std::lock_guard lock(pending->mutex);
            pending->answers = std::move(answers);
            pending->done = true;
            pending->done_cv.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return lookup(url); // no thread to be had: ask here, once
    }
    EventPump pump;
    std::unique_lock lock(pending->mutex);
    // Waits in 20 ms slices. Between slices the lock is dropped so the worker can finish, events
    // are pumped and the cancel check runs. A cancel returns at once and leaves the worker to
    // finish unseen.
    while (!pending->done) {
        pending->done_cv.wait_for(lock, std::chrono::milliseconds(20));
        if (pending->done) {
            break;
        }
        lock.unlock();
        pump.pump_if_due();
        if (cancelled && cancelled()) {
            return std::nullopt;
        }
        lock.lock();
    }
    return std::move(pending->answers);
}

} // namespace

std::optional<ProxyRoute> route_by_policy(const std::string& url, const ProxyPolicy& policy,
                                          const std::function<bool()>& cancelled) {
    // None and Unusable answer without looking at the URL. Unusable gives a route built from
    // policy.value with its last field true.
    switch (policy.mode) {
    case ProxyMode::None:
        return ProxyRoute{};
    case ProxyMode::Unusable:
        return ProxyRoute{{}, policy.value, true};
    case ProxyMode::Address:
    case ProxyMode::System:
        break;
    }
    const std::optional<SchemeHost> target = scheme_and_host(url);
    if (!target) {
        return ProxyRoute{}; // libcurl refuses such an address itself
    }
    // A chosen address still honours no_proxy or NO_PROXY: a host listed there goes direct.
    if (policy.mode == ProxyMode::Address) {
        return environment_bypasses(target->host) ? ProxyRoute{} : named_route(policy.value);
    }
    // Once any proxy variable is set, the environment decides alone, even when its value is empty.
    // The desktop is asked only when none is set.
    if (const auto from_environment = environment_proxy(target->scheme, target->host)) {
        return named_route(*from_environment);
    }
    // Returns nullopt when the desktop lookup is cancelled.
    const auto answers = ask_desktop(url, cancelled);
    if (!answers) {
        return std::nullopt;
    }
    const std::optional<std::string> desktop = usable_desktop_proxy(*answers);
    // No usable desktop answer, or a host listed in no_proxy, means going direct.
    if (!desktop || environment_bypasses(target->host)) {
        return ProxyRoute{};
    }
    return named_route(*desktop);
}

std::optional<std::string> environment_proxy(std::string_view scheme, std::string_view host) {
    // HTTP_PROXY is among them although curl never uses it: libproxy would, and what the
    // environment says is read by curl's rules alone.
    const bool any = env("http_proxy") || env("HTTP_PROXY") || env("https_proxy") ||
                     env("HTTPS_PROXY") || env("all_proxy") || env("ALL_PROXY");
    if (!any) {
        return std::nullopt;
    }
    // A bypassed host gets an empty string rather than nullopt: the environment has answered, with
    // no proxy.
    if (environment_bypasses(host)) {
        return std::string();
    }
    // Order: lower-case <scheme>_proxy, then its upper-case form except HTTP_PROXY, then
    // all_proxy, then ALL_PROXY. Example for https: https_proxy, HTTPS_PROXY, all_proxy,
    // ALL_PROXY.
    const std::string lower = ascii_lower(scheme) + "_proxy";
    const char* value = env(lower.c_str());
    // A CGI program's HTTP_PROXY may come from a request header, so curl never reads it.
    if (value == nullptr && lower != "http_proxy") {
        std::string upper = lower;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
        value = env(upper.c_str());
    }
    if (value == nullptr) {
        value = env("all_proxy");
    }
    if (value == nullptr) {
        value = env("ALL_PROXY");
    }
    // Empty when no variable fits this scheme. Example: only https_proxy is set and the URL is
    // http.
    return std::string(value != nullptr ? value : "");
}

bool environment_bypasses(std::string_view host) {
    // Lower-case no_proxy wins over NO_PROXY when both are set.
    const char* list = env("no_proxy");
    if (list == nullptr) {
        list = env("NO_PROXY");
    }
    return list != nullptr && no_proxy_matches(host, list);
}

bool no_proxy_matches(std::string_view host, std::string_view no_proxy) {
    // An empty host or list never matches. Only a whole list of exactly "*" matches every host; a
    // "*" among other tokens is an ordinary token.
    if (host.empty() || no_proxy.empty()) {
        return false;
    }
    if (no_proxy == "*") {
        return true;
    }
    int family = 0;
    std::string_view name = host;
    if (name.front() == '[') {
        // libcurl 7.88 hands no_proxy the address without its brackets and compares it as a
        // name: "::1" matches, "::1/128" does not.
        const std::size_t close = name.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        name = name.substr(1, close - 1);
    } else {
        unsigned char address[4];
        // Only a dotted IPv4 address gets a family. Any other host drops one trailing dot, so
        // "a.b.com." is compared as "a.b.com".
        if (inet_pton(AF_INET, std::string(name).c_str(), address) == 1) {
            family = AF_INET;
        } else if (name.back() == '.') {
            name.remove_suffix(1);
        }
    }
    std::size_t i = 0;
    // Tokens are split on blanks and commas, and runs of either are skipped, so "a.com, ,b.com"
    // gives two tokens. The first token that matches ends the search.
    while (i < no_proxy.size()) {
        while (i < no_proxy.size() && is_blank(no_proxy[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < no_proxy.size() && !is_blank(no_proxy[i]) && no_proxy[i] != ',') {
            ++i;
        }
        if (i > start && token_matches(name, family, no_proxy.substr(start, i - start))) {
            return true;
        }
        while (i < no_proxy.size() && (is_blank(no_proxy[i]) || no_proxy[i] == ',')) {
            ++i;
        }
    }
    return false;
}

// Storing an empty function goes back to libproxy, since current_lookup uses the stored one only
// when it is set.
void set_desktop_proxy_lookup(DesktopProxyLookup lookup) {
    std::lock_guard lock(lookup_mutex());
    stored_lookup() = std::move(lookup);
}

namespace {

// One factory for the process (it caches the PAC file), never freed: a lookup the user gave
// up on may still be using it on its thread while the program ends.
pxProxyFactory* libproxy_factory() {
    // Made once, on first use, under the language's rule for function-local statics. It may be
    // null, and the lookup then gives no answers.
    static pxProxyFactory* const factory = px_proxy_factory_new();
    return factory;
}

} // namespace

void prepare_libproxy() {
    static_cast<void>(libproxy_factory());
}

std::vector<std::string> libproxy_lookup(const std::string& url) {
    pxProxyFactory* const factory = libproxy_factory();
    std::vector<std::string> answers;
    if (factory == nullptr) {
        return answers;
    }
    // A null array means no answers. Otherwise each entry is copied and the array is handed back
    // to libproxy to free.
    char** proxies = px_proxy_factory_get_proxies(factory, url.c_str());
    if (proxies == nullptr) {
        return answers;
    }
    for (char** p = proxies; *p != nullptr; ++p) {
        answers.emplace_back(*p);
    }
    px_proxy_factory_free_proxies(proxies);
    return answers;
}

std::optional<std::string> usable_desktop_proxy(const std::vector<std::string>& answers) {
    for (const std::string& answer : answers) {
        const std::size_t end = answer.find("://");
        if (end == std::string::npos) {
            continue;
        }
        const std::string scheme = ascii_lower(answer.substr(0, end));
        const std::string rest = answer.substr(end + 3);
        if (scheme == "direct") {
            return std::string();
        }
        if (rest.empty() || rest == "/") {
            continue;
        }
        if (scheme == "http" || scheme == "https" || scheme == "socks5h" || scheme == "socks4" ||
            scheme == "socks4a") {
            return scheme + "://" + rest;
        }
        if (scheme == "socks" || scheme == "socks5") {
            return "socks5h://" + rest;
        }
    }
    return std::nullopt;
}

} // namespace zorvik
