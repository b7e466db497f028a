// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The outside services the pages talk to. The music-search service is the user's choice (a
// setting, or --music-service for one run), so no address for it is built in. Tests hand the
// pages local addresses instead.

namespace zorvik {

// The quote service: GET at "/", the query directly after "?".
inline constexpr char16_t kQuotePrimaryEndpoint[] = u"https://v1.hitokoto.cn/?";
inline constexpr char16_t kQuoteInternationalEndpoint[] = u"https://international.v1.hitokoto.cn/?";

} // namespace zorvik
