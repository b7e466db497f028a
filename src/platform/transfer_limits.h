// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What any reply may cost, for every way this program fetches over HTTP: the request object,
// the step-by-step session and the download.

#include <cstddef>

namespace zorvik {

// A reply body held in memory beyond this fails the request instead of filling memory.
// (The download streams to disk and has no such cap.)
inline constexpr std::size_t kMaxResponseBodyBytes = 64u * 1024u * 1024u;

// The head of one response together with the trailers after a chunked body: many cookies fit,
// a flood does not. libcurl caps the head itself but keeps every trailer line.
inline constexpr std::size_t kResponseHeadCap = 256u * 1024u;
// The request object's tighter cap for the same bytes, the limit WinHTTP has by default. It
// also bounds the cookie merge, whose work grows with the square of the Set-Cookie lines.
inline constexpr std::size_t kMaxResponseHeaderBytes = 64u * 1024u;

// Redirects followed at most, as many as WinHTTP follows.
inline constexpr long kMaxRedirects = 10;

} // namespace zorvik
