// SPDX-License-Identifier: GPL-3.0-or-later
// The part of proxy.h the program needs before it goes online: the policy itself, reading it
// from the settings and the command line, a caller's own proxy, and the words of a failed
// proxy. Kept apart from the routing (proxy.cpp), which needs libcurl and libproxy and loads
// with the network part.
#include "platform/proxy.h"

#include "codepage/codepage.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace zorvik {
namespace {

std::mutex& policy_mutex() {
    static std::mutex m;
    return m;
}
ProxyPolicy& stored_policy() {
    static ProxyPolicy policy;
    return policy;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// "scheme://user:password@host:port/path" -> "host:port"; the scheme, credentials and path
// never reach a message.
std::string shown_of(std::string_view proxy) {
    if (const std::size_t scheme_end = proxy.find("://"); scheme_end != std::string_view::npos) {
        proxy.remove_prefix(scheme_end + 3);
    }
    proxy = proxy.substr(0, proxy.find_first_of("/?#"));
    if (const std::size_t at = proxy.rfind('@'); at != std::string_view::npos) {
        proxy.remove_prefix(at + 1);
    }
    return std::string(proxy);
}

} // namespace

void set_proxy_policy(ProxyPolicy policy) {
    std::lock_guard lock(policy_mutex());
    stored_policy() = std::move(policy);
}

ProxyPolicy proxy_policy() {
    std::lock_guard lock(policy_mutex());
    return stored_policy();
}

ProxySetting parse_proxy_setting(std::string_view text) {
    const auto refuse = [](std::string why) { return ProxySetting{std::nullopt, std::move(why)}; };
    text = trimmed(text);
    if (text.empty()) {
        return refuse("没有写代理地址");
    }
    if (ascii_iequals(text, "system")) {
        return {ProxyPolicy{ProxyMode::System, {}}, {}};
    }
    if (ascii_iequals(text, "none")) {
        return {ProxyPolicy{ProxyMode::None, {}}, {}};
    }
    if (std::any_of(text.begin(), text.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u <= 0x20 || u >= 0x7F;
        })) {
        return refuse("代理地址中有空格、控制字符或非 ASCII 字符");
    }
    std::string scheme = "http";
    if (const std::size_t end = text.find("://"); end != std::string_view::npos) {
        scheme = ascii_lower(text.substr(0, end));
        if (scheme != "http" && scheme != "https" && scheme != "socks5" && scheme != "socks5h") {
            return refuse("不支持的代理类型“" + std::string(text.substr(0, end)) +
                          "”（可用 http://、https://、socks5h:// 或 socks5://）");
        }
        text.remove_prefix(end + 3);
    }
    const std::size_t authority_end = text.find_first_of("/?#");
    std::string_view authority = text.substr(0, authority_end);
    if (authority_end != std::string_view::npos && text.substr(authority_end) != "/") {
        return refuse("代理地址只能是“主机:端口”，不能带路径或查询");
    }
    if (authority.find('@') != std::string_view::npos) {
        return refuse("代理地址中不能有用户名和密码：它们只能放在环境变量里（例如 "
                      "https_proxy=http://用户名:密码@主机:端口），不能写进设置文件或命令行");
    }
    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos || close + 1 >= authority.size() ||
            authority[close + 1] != ':') {
            return refuse("代理地址缺少端口（例如 [::1]:8080）");
        }
        host = authority.substr(0, close + 1);
        port = authority.substr(close + 2);
        unsigned char address[16];
        if (inet_pton(AF_INET6, std::string(host.substr(1, host.size() - 2)).c_str(), address) !=
            1) {
            return refuse("代理服务器的 IPv6 地址无效");
        }
    } else {
        const std::size_t colon = authority.rfind(':');
        if (colon == std::string_view::npos) {
            return refuse("代理地址缺少端口（例如 127.0.0.1:8080）");
        }
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        const bool name_ok = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
        });
        if (!name_ok) {
            return refuse("代理服务器的主机名无效");
        }
    }
    const bool digits =
        !port.empty() && port.size() <= 5 &&
        std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
    const long number = digits ? std::strtol(std::string(port).c_str(), nullptr, 10) : 0;
    if (number < 1 || number > 65535) {
        return refuse("代理端口无效（应为 1 到 65535）");
    }
    return {ProxyPolicy{ProxyMode::Address,
                        scheme + "://" + std::string(host) + ":" + std::to_string(number)},
            {}};
}

std::string proxy_setting_text(const ProxyPolicy& policy) {
    switch (policy.mode) {
    case ProxyMode::System:
        return "system";
    case ProxyMode::None:
        return "none";
    case ProxyMode::Address:
    case ProxyMode::Unusable:
        break;
    }
    return policy.value;
}

ProxyRoute named_route(std::string_view proxy) {
    proxy = trimmed(proxy);
    if (proxy.empty()) {
        return {};
    }
    ProxyRoute route;
    // libcurl would take a bare "host:port" for an HTTP proxy too; written out, it is plain.
    route.proxy = proxy.find("://") == std::string_view::npos ? "http://" + std::string(proxy)
                                                              : std::string(proxy);
    route.shown = shown_of(proxy);
    return route;
}

Text proxy_failure_text(const ProxyFailure& f) {
    const std::string proxy = "代理服务器“" + f.proxy + "”";
    const std::string status = f.status > 0 ? "（" + std::to_string(f.status) + "）" : "";
    switch (f.fault) {
    case ProxyFault::None:
        return {};
    case ProxyFault::NotFound:
        return say(proxy + "的主机名无法解析。请检查代理设置。");
    case ProxyFault::Refused:
        return say(proxy + "拒绝了连接或无法到达。请确认代理服务器正在运行，并检查代理设置。");
    case ProxyFault::NeedsCredentials:
        return say(proxy + "要求身份验证（407），没有提供用户名和密码，或它们不被接受。"
                           "用户名和密码请写在环境变量的代理地址里（例如 "
                           "https_proxy=http://用户名:密码@主机:端口）。");
    case ProxyFault::CannotReachService:
        return say(proxy + "无法连接到“" + f.service + "”" + status +
                   "。请确认地址无误，或稍后再试。");
    case ProxyFault::Rejected:
        return say(proxy + "拒绝转发到“" + f.service + "”的请求" + status + "。");
    case ProxyFault::Certificate:
        return say(proxy + "的证书不受信任，为安全起见已中止连接。");
    case ProxyFault::Unusable:
        return say("代理服务器设置不可用：" + f.detail);
    }
    return {};
}

} // namespace zorvik
