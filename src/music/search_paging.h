// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The pages of one search: which page comes next, which songs are listed already (a song is
// the same song when its id and its address are), and whether the results have ended. A page
// that brings no new song ends them, as does reaching kMaxSearchRows. No widgets.

#include "music/download_state.h"
#include "music/search_results.h"

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace zorvik {

class SearchPaging final {
public:
    // A new search: nothing listed, page 1 next. Forgets the old search.
    void start(SearchOrigin origin);
    // No search (the last one failed or none was made): nothing to page.
    void stop();

    bool active() const { return origin_ != nullptr; }
    const std::shared_ptr<const SearchOrigin>& origin() const { return origin_; }
    int next_page() const { return next_page_; }
    bool ended() const { return ended_; }
    // The rows were cut at kMaxSearchRows.
    bool capped() const { return capped_; }
    int listed() const { return listed_; }

    // The songs of the reply to next_page() that are not listed yet, as the rows' songs, in
    // the reply's order; moves on to the following page, or ends the results.
    std::vector<SongHandle> take_page(std::vector<SearchRow> rows);

private:
    std::shared_ptr<const SearchOrigin> origin_;
    std::unordered_set<std::string> listed_songs_;
    int next_page_ = 1;
    int listed_ = 0;
    bool ended_ = true;
    bool capped_ = false;
};

} // namespace zorvik
