// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// web_fetch_api: one synchronous HTTP or HTTPS request, step by step, returning the body as
// Text decoded by the charset its page declares.
//
// Inputs left out (nullopt) take their defaults; in/out and out parameters are the caller's
// variables (nullptr: not given). Every failing step writes its numbered text to
// `status_text` and returns empty Text; the other outputs are written only once a response
// head arrived. While it waits the window keeps painting.
// Pumps events: the caller's widget may be gone when this returns.
//
// Differences from the routine this one follows, on purpose:
// - server certificates are verified; a bad one fails the request ("711 ...", the request
//   never got out);
// - a URL with an empty path keeps its query ("http://host?q" asks for "/?q");
// - a body that broke off keeps "713 读取数据失败!" in `status_text` (the rest of the outputs
//   hold what arrived), instead of being reported with the status line as if whole;
// - new cookies are joined to a non-empty `returned_cookies` with "; ";
// - a page whose declared charset cannot be decoded comes back undecoded instead of empty;
// - an empty `proxy` means the program's proxy policy (platform/proxy.h: the system's proxy
//   unless the user chose otherwise), not a direct connection; `proxy_failure`, our own
//   output, says when the request failed at that proxy.

#include "platform/proxy.h"
#include "text/text.h"

#include <optional>
#include <string_view>

namespace zorvik {

// Method numbers: 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE, 7 CONNECT;
// anything else GET. The numbers on the right are the arguments' places in the routine's
// contract.
Text web_fetch_api(std::string_view url,                                      // 1
                   std::optional<int> method = std::nullopt,                  // 2, 0
                   const std::optional<Text>& post_text = std::nullopt,       // 3
                   Text* send_cookies = nullptr,                              // 4, merged list out
                   Text* returned_cookies = nullptr,                          // 5, appended to
                   const std::optional<Text>& extra_headers = std::nullopt,   // 6
                   Text* response_headers = nullptr,                          // 7
                   std::optional<bool> no_redirect = std::nullopt,            // 8, false
                   const std::optional<Text>& user_name = std::nullopt,       // 9
                   const std::optional<Text>& password = std::nullopt,        // 10
                   const std::optional<Text>& proxy = std::nullopt,           // 11, "host:port"
                   const std::optional<Text>& proxy_user_name = std::nullopt, // 12
                   const std::optional<Text>& proxy_password = std::nullopt,  // 13
                   std::optional<int> timeout_seconds = std::nullopt,         // 14, 0 or less: 30
                   Text* redirect_location = nullptr,                         // 15
                   Text* status_text = nullptr,                               // 16
                   Bytes* response_bytes = nullptr,                           // 17
                   std::optional<bool> merge_cookies = std::nullopt,          // 18, true
                   std::optional<bool> add_default_headers = std::nullopt,    // 19, true
                   const std::optional<Bytes>& post_bytes = std::nullopt,     // 20
                   std::optional<bool> normalise_header_names = std::nullopt, // 21, true
                   ProxyFailure* proxy_failure = nullptr); // ours: written once sent

// The same arguments by name, for callers that give only a few of the later ones:
//     web_fetch_api({.url = u, .status_text = &status});
// (designated initialisers must keep the order of the fields below).
struct WebFetchApiArgs final {
    Text url = {};
    std::optional<int> method = std::nullopt;
    std::optional<Text> post_text = std::nullopt;
    Text* send_cookies = nullptr;
    Text* returned_cookies = nullptr;
    std::optional<Text> extra_headers = std::nullopt;
    Text* response_headers = nullptr;
    std::optional<bool> no_redirect = std::nullopt;
    std::optional<Text> user_name = std::nullopt;
    std::optional<Text> password = std::nullopt;
    std::optional<Text> proxy = std::nullopt;
    std::optional<Text> proxy_user_name = std::nullopt;
    std::optional<Text> proxy_password = std::nullopt;
    std::optional<int> timeout_seconds = std::nullopt;
    Text* redirect_location = nullptr;
    Text* status_text = nullptr;
    Bytes* response_bytes = nullptr;
    std::optional<bool> merge_cookies = std::nullopt;
    std::optional<bool> add_default_headers = std::nullopt;
    std::optional<Bytes> post_bytes = std::nullopt;
    std::optional<bool> normalise_header_names = std::nullopt;
    ProxyFailure* proxy_failure = nullptr;
};

// Pumps events: the caller's widget may be gone when this returns.
Text web_fetch_api(const WebFetchApiArgs& args);

} // namespace zorvik
