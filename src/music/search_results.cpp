// SPDX-License-Identifier: GPL-3.0-or-later
#include "music/search_results.h"

#include "codepage/codepage.h"
#include "script/json_object.h"
#include "script/url_encode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace zorvik {

Text search_form_body(std::string_view keyword, std::string_view type, int page) {
    // Example: keyword "a&b", type "kugou" and page 2 give "input=", the escaped keyword, then
    // "&filter=name&type=kugou&page=2".
    Text body = "input=";
    // As a form value, so "&", "=", "+" and "#" stay part of the keyword.
    body += url_encode(keyword, 1);
    body += "&filter=name&type=";
    body += type;
    body += "&page=";
    body += std::to_string(page);
    return body;
}

Text song_id_text(double songid) {
    constexpr double kLowest = std::numeric_limits<std::int32_t>::min();
    constexpr double kHighest = std::numeric_limits<std::int32_t>::max();
    // NaN is handled first, because std::clamp returns NaN unchanged and the cast below would then
    // be undefined.
    if (std::isnan(songid)) {
        return "0";
    }
    // Clamped before the cast: converting an out-of-range double is undefined.
    const double cut = std::trunc(std::clamp(songid, kLowest, kHighest));
    // Examples: 3.9 gives "3", -3.9 gives "-3", and 1e12 gives "2147483647".
    return std::to_string(static_cast<std::int32_t>(cut));
}

SearchParse parse_search_reply(const Bytes& reply) {
    SearchParse parse;
    // The size is checked before any parsing, so an oversized reply never reaches the script
    // engine.
    if (reply.size() > kMaxSearchReplyBytes) {
        parse.reply = SearchReply::TooLarge;
        return parse;
    }
    JsonObject json;
    // The reply is decoded from UTF-8 before parsing. An empty or non-JSON body yields NotJson.
    if (!json.parse(utf8_to_ansi(text_of(reply)))) {
        parse.reply = SearchReply::NotJson;
        return parse;
    }
    // `songs` counts every element of "data", while rows are built only for the first
    // kMaxSearchRows of them.
    parse.songs = json.count("data");
    const int rows = std::min(parse.songs, kMaxSearchRows);
    parse.rows.reserve(static_cast<std::size_t>(rows));
    for (int k = 0; k < rows; ++k) {
        // Builds a member path such as "data[0].title" for the JSON object's lookups.
        const Text element = "data[" + std::to_string(k) + "]";
        parse.rows.push_back({json.get_text(element + ".title"),
                              json.get_text(element + ".author"),
                              song_id_text(json.get_number(element + ".songid")),
                              json.get_text(element + ".url"),
                              {json.get_text(element + ".pic"), json.get_text(element + ".lrc")}});
    }
    return parse;
}

} // namespace zorvik
