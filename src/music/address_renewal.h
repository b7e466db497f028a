// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Music services hand out signed song addresses that expire after a few minutes. A song's
// address is asked for again by sending its search's page once more and taking the address of
// the same song (same id, title and author) from the reply.

#include "music/download_state.h"
#include "text/text.h"

namespace zorvik {

struct RenewedAddress final {
    bool ok = false;
    Text url;
    // The song is not on its page any more (or has no address there).
    bool gone = false;
    // The request failed: why, as request_search says it ("搜索失败：…"); empty otherwise.
    Text failure;
};

// Asks the service once for the page that listed `song`, with the same keyword and source.
// A song without an origin cannot be asked for again (gone).
// Pumps events: the caller's widget may be gone when this returns.
RenewedAddress ask_address_again(const SongRecord& song);

} // namespace zorvik
