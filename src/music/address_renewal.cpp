// SPDX-License-Identifier: GPL-3.0-or-later
#include "music/address_renewal.h"

#include "music/search_request.h"

namespace zorvik {

RenewedAddress ask_address_again(const SongRecord& song) {
    RenewedAddress renewed;
    // A song with no origin, or with a page below 1, cannot be searched for again, so it counts as
    // gone without any request.
    if (song.origin == nullptr || song.page < 1) {
        renewed.gone = true;
        return renewed;
    }
    const SearchOutcome outcome = request_search({.endpoint = song.origin->endpoint,
                                                  .keyword = song.origin->keyword,
                                                  .type = song.origin->type,
                                                  .page = song.page});
    if (!outcome.ok) {
        renewed.failure = outcome.failure;
        return renewed;
    }
    for (const SearchRow& row : outcome.parse.rows) {
        // The id, title and author must all match and the row must carry an address; the first
        // such row gives the new address.
        if (row.songid == song.songid && row.title == song.title && row.author == song.author &&
            !row.url.empty()) {
            renewed.ok = true;
            renewed.url = row.url;
            return renewed;
        }
    }
    // The page came back but no longer lists this song with an address.
    renewed.gone = true;
    return renewed;
}

} // namespace zorvik
