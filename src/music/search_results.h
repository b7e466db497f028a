// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The music-search service's request and reply, and the result list a reply fills.
//
// Request: a form-encoded POST body "input=<keyword>&filter=name&type=<source>&page=<n>".
// Reply: UTF-8 JSON {"data":[{"title","author","songid","url","pic","lrc"}, ...], ...}; one
// row per element of "data", in order.

#include "music/download_state.h"
#include "text/text.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace zorvik {

// A real page of results is a few kilobytes. The cap keeps a hostile reply from tying up the
// script engine: well below it, one array of that many tiny elements already brings the
// engine down.
inline constexpr std::size_t kMaxSearchReplyBytes = 512u * 1024u;
// Each row costs a handful of engine calls; this many still fill in a fraction of a second.
// Also the most a search lists over all its pages.
inline constexpr int kMaxSearchRows = 5000;

// The request body. `keyword` is Text as typed, escaped as a form value (url_encode mode 1),
// so every character of it reaches the service as typed; `type` is "netease" or "kugou";
// `page` counts from 1.
Text search_form_body(std::string_view keyword, std::string_view type, int page = 1);

// A songid as the list shows it: cut toward zero to a 32-bit integer. Values beyond that range
// stop at its ends; NaN gives "0".
Text song_id_text(double songid);

enum class SearchReply {
    Songs,    // JSON: the rows of its "data" (none when it has no such array)
    NotJson,  // empty, or not a JSON document: no rows
    TooLarge, // over kMaxSearchReplyBytes, not read: no rows
};

// One element of "data", as the list shows it and the download uses it. A missing member
// gives an empty text, or "0" for the songid.
struct SearchRow final {
    Text title;
    Text author;
    Text songid; // as song_id_text gives it
    Text url;
    SongExtras extras; // its "pic" and "lrc"
};

struct SearchParse final {
    SearchReply reply = SearchReply::Songs;
    // Elements of "data"; the rows hold the first kMaxSearchRows of them, in order.
    int songs = 0;
    std::vector<SearchRow> rows;
};

// Reads a reply body into rows; no widgets.
SearchParse parse_search_reply(const Bytes& reply);

} // namespace zorvik
