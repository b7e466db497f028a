// SPDX-License-Identifier: GPL-3.0-or-later
// The music-search service's reply read into rows.

#include "music/search_results.h"

#include "support/test_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvik {
namespace {

using test::utf8;

// A row as UTF-8 texts, for comparisons and failure output.
struct Row final {
    std::string title;
    std::string author;
    std::string songid;
    std::string url;
    std::string cover_url;
    std::string lyrics;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& r) {
    return out << "{" << r.title << " | " << r.author << " | " << r.songid << " | " << r.url
               << " | " << r.cover_url << " | " << r.lyrics << "}";
}

std::vector<Row> rows_of(const SearchParse& parse) {
    std::vector<Row> out;
    for (const SearchRow& r : parse.rows) {
        out.push_back({utf8(r.title), utf8(r.author), utf8(r.songid), utf8(r.url),
                       utf8(r.extras.cover_url), utf8(r.extras.lyrics)});
    }
    return out;
}

struct ReplyCase final {
    const char* what;
    std::string reply; // UTF-8, as the service sends it
    SearchReply kind;
    int songs;
    std::vector<Row> rows;
};

TEST(ParseSearchReply, ReadsEachElementOfDataIntoARow) {
    const std::vector<ReplyCase> cases = {
        {"two songs, every member",
         R"({"code":200,"data":[{"title":"晴天","author":"周杰伦","songid":186016,)"
         R"("url":"https://s/1.mp3","pic":"https://s/1.jpg","lrc":"[00:00.00]晴天"},)"
         R"({"title":"T","author":"A","songid":7,"url":"U","pic":"","lrc":""}],"error":""})",
         SearchReply::Songs,
         2,
         {{"晴天", "周杰伦", "186016", "https://s/1.mp3", "https://s/1.jpg", "[00:00.00]晴天"},
          {"T", "A", "7", "U", "", ""}}},
        {"members left out",
         R"({"data":[{}]})",
         SearchReply::Songs,
         1,
         {{"", "", "0", "", "", ""}}},
        {"a songid that is no integer",
         R"({"data":[{"songid":-12.9},{"songid":"x"}]})",
         SearchReply::Songs,
         2,
         {{"", "", "-12", "", "", ""}, {"", "", "0", "", "", ""}}},
        {"indented, line breaks inside a value",
         "{\n  \"data\": [\n    {\"title\": \"a\nb\"}\n  ]\n}",
         SearchReply::Songs,
         1,
         {{"a\nb", "", "0", "", "", ""}}},
        {"no data member", R"({"code":200})", SearchReply::Songs, 0, {}},
        {"data that is no array", R"({"data":{"title":"T"}})", SearchReply::Songs, 0, {}},
        {"an empty array", R"({"data":[]})", SearchReply::Songs, 0, {}},
        {"an HTML page",
         "<!DOCTYPE html><html><body>music</body></html>",
         SearchReply::NotJson,
         0,
         {}},
        {"nothing", "", SearchReply::NotJson, 0, {}},
        {"JSON null", "null", SearchReply::NotJson, 0, {}},
        {"over the size cap",
         R"({"data":[],"pad":")" + std::string(kMaxSearchReplyBytes, 'x') + "\"}",
         SearchReply::TooLarge,
         0,
         {}},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.what);
        const SearchParse parse = parse_search_reply(bytes_of(c.reply));
        EXPECT_EQ(parse.reply, c.kind);
        EXPECT_EQ(parse.songs, c.songs);
        EXPECT_EQ(rows_of(parse), c.rows);
    }
}

TEST(ParseSearchReply, KeepsTheFirstRowsOfTooManySongs) {
    std::string reply = R"({"data":[)";
    for (int i = 0; i <= kMaxSearchRows; ++i) {
        reply += (i == 0 ? "" : ",") + std::string(R"({"title":")") + std::to_string(i) + "\"}";
    }
    reply += "]}";
    const SearchParse parse = parse_search_reply(bytes_of(reply));
    EXPECT_EQ(parse.songs, kMaxSearchRows + 1);
    ASSERT_EQ(parse.rows.size(), static_cast<std::size_t>(kMaxSearchRows));
    EXPECT_EQ(parse.rows.back().title, std::to_string(kMaxSearchRows - 1));
}

} // namespace
} // namespace zorvik
