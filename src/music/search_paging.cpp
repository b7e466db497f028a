// SPDX-License-Identifier: GPL-3.0-or-later
#include "music/search_paging.h"

#include <utility>

namespace zorvik {

void SearchPaging::start(SearchOrigin origin) {
    origin_ = std::make_shared<const SearchOrigin>(std::move(origin));
    listed_songs_.clear();
    next_page_ = 1;
    listed_ = 0;
    ended_ = false;
    capped_ = false;
}

void SearchPaging::stop() {
    origin_.reset();
    listed_songs_.clear();
    next_page_ = 1;
    listed_ = 0;
    ended_ = true;
    capped_ = false;
}

std::vector<SongHandle> SearchPaging::take_page(std::vector<SearchRow> rows) {
    std::vector<SongHandle> fresh;
    if (!active() || ended_) {
        return fresh;
    }
    const int page = next_page_;
    for (SearchRow& row : rows) {
        if (listed_ >= kMaxSearchRows) {
            capped_ = true;
            break;
        }
        // The id alone is not enough (services list versions of a song under one id), nor the
        // address alone (two songs may share a placeholder address).
        std::string key = row.songid;
        key += '\n';
        key += row.url;
        if (!listed_songs_.insert(std::move(key)).second) {
            continue;
        }
        auto song = std::make_shared<SongRecord>();
        song->title = std::move(row.title);
        song->author = std::move(row.author);
        song->songid = std::move(row.songid);
        song->url = std::move(row.url);
        song->extras = std::move(row.extras);
        song->origin = origin_;
        song->page = page;
        fresh.push_back(std::move(song));
        ++listed_;
    }
    ++next_page_;
    // At the cap the rest stays unlisted, whatever the service still has.
    capped_ = capped_ || listed_ >= kMaxSearchRows;
    ended_ = fresh.empty() || capped_;
    return fresh;
}

} // namespace zorvik
