// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The HTTP request object, registered as "WinHttp.WinHttpRequest.5.1" and driven through the
// automation layer (make_winhttp_request_object() in builtin_objects.h). libcurl does the work.
//
// Members (names compare case-insensitively; a failing member sets last_error()):
//   SetTimeouts(resolve, connect, send, receive)   milliseconds. resolve + connect bound the
//       connection (TLS handshake and proxy tunnel included); a connect of 0 or less leaves
//       libcurl's own limit (300 s). Once connected, the request gives up when no byte has
//       moved either way for the longer of send and receive, and four times that after it
//       connected at the latest; 0 or less for both: no limit.
//       Defaults: 0, 60000, 30000, 30000.
//   SetProxy(setting[, server])   0: the program's proxy policy (platform/proxy.h: the
//       system's proxy unless the user chose otherwise), as when SetProxy is never called;
//       1: direct; 2: use `server` ("host:port", a proxy URL such as "socks5h://host:port",
//       or per-scheme entries "http=host:port;https=host:port"), for every redirect too.
//   Open(verb, url[, async])   prepares a request; url must be http or https, async false.
//       Forgets the headers and the response of the previous request; keeps time-outs, proxy,
//       options and credentials.
//   Option(index) get / Option(index, value) put   6: follow redirects (default true, at most
//       10, by the rules of perform_following in curl_transfer.h: never from https to http);
//       4: certificate-error flags, stored and read back but never obeyed: certificates are
//       always verified. Other indices are stored.
//   SetCredentials(user, password, flags)   Basic credentials for the server (0) or proxy (1).
//   SetRequestHeader(name, value)   adds the header, or replaces the value of one of that name
//       (case-insensitively). A text value goes out as UTF-8, a byte array byte for byte. An
//       empty value is sent as "Name:". A name or value holding CR, LF or NUL, or a name with
//       ":" or spaces, is refused. Content-Length is computed, never taken from here.
//       Proxy-Authorization goes to the proxy only.
//   Send([body])   a byte array as is, a text as UTF-8, nothing or empty for no body. Returns
//       once the final response has fully arrived, keeping the window painting meanwhile;
//       fails on any network or TLS failure, a time-out, a body over kMaxResponseBodyBytes, a
//       head (or the trailers after a chunked body) over kMaxResponseHeaderBytes (both in
//       transfer_limits.h), a refused redirect, and while another Send of this object runs.
//       Pumps events: the caller's widget may be gone when this returns.
//   Status, StatusText, ResponseBody (byte array), ResponseText (UTF-8 decoded),
//   GetAllResponseHeaders (each header line of the final response followed by CR LF, status
//   line left out; trailers are no header lines), ResponseHeaderBytes (the same lines as a
//   byte array, exactly as they arrived), GetResponseHeader(name)   read the last response;
//   they fail when the last Send failed or none was made.
//   Abort()   ends a Send in progress: called from a handler that runs while Send pumps
//       events, it makes that Send fail soon after with LastFailure Aborted. Nothing otherwise.
//   LastFailure   what broke the last Send, as a SendFailure number (0 after a success or
//   before any Send), so a page can tell the user what went wrong rather than only that it
//   did (a refused redirect is Other). Our own member: the system's object reports this
//   through its error codes.
//   ProxyFailure, ProxyServer, ProxyStatus   our own members too: whether the proxy of the
//   last Send was what failed (a ProxyFault number of platform/proxy.h, 0 when not), also
//   when its own 407 or 502 to a plain http request came back as the response; that proxy
//   as host:port (empty when the request went direct; for ProxyFault Unusable, why the
//   settings' proxy cannot be used); the proxy's HTTP answer (0: none).
//
// Response header lines are read as UTF-8 where they are valid UTF-8, else as Latin-1.

#include "platform/transfer_limits.h"

#include <string_view>

namespace zorvik {

inline constexpr std::string_view kRequestObjectProgId = "WinHttp.WinHttpRequest.5.1";

inline constexpr int kRequestOptionSslErrorIgnoreFlags = 4;
inline constexpr int kRequestOptionEnableRedirects = 6;

// The member LastFailure's values.
enum class SendFailure : int {
    None = 0,
    HostNotFound = 1,  // the host name could not be resolved
    CannotConnect = 2, // refused, unreachable, no route
    TimedOut = 3,      // no connection, or nothing moved, within the time-outs
    Certificate = 4,   // the TLS handshake failed or the certificate is not trusted
    TooLarge = 5,      // the reply's head or body is over its cap
    BrokenReply = 6,   // not HTTP, cut off, or lying about its length
    Other = 7,
    Proxy = 8,   // the proxy failed: the member ProxyFailure says how
    Aborted = 9, // Abort() ended it
};

} // namespace zorvik
