// SPDX-License-Identifier: GPL-3.0-or-later
// The pages of one search: what each page adds to the list, and when the results end.

#include "music/search_paging.h"

#include "support/test_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvik {
namespace {

// Builds a row whose last pair is derived from the id: id "7" gives "P7" and "L7", which
// ASongCarriesWhatItsRowNeeds reads back as the cover address and the lyrics.
SearchRow row(const std::string& id, const std::string& url, const std::string& title = "T") {
    return SearchRow{title, "A", id, url, {"P" + id, "L" + id}};
}

// The songs a page added, as "id@url".
std::vector<std::string> keys(const std::vector<SongHandle>& songs) {
    std::vector<std::string> out;
    for (const SongHandle& song : songs) {
        out.push_back(song->songid + "@" + song->url);
    }
    return out;
}

// One search fed page by page; the list under added is checked after each page, and ended and
// next_page only after the last.
struct PageCase final {
    const char* name;
    std::vector<std::vector<SearchRow>> pages;
    std::vector<std::vector<std::string>> added; // per page
    bool ended;
    int next_page;
};

// A page that adds no new song ends the results, even if its rows are all repeats; a page with at
// least one new song leaves the search open.
TEST(SearchPaging, EachPageAddsOnlyNewSongsAndAPageWithoutOneEndsTheResults) {
    const PageCase cases[] = {
        {"three pages, then an empty one",
         {{row("1", "a"), row("2", "b")}, {row("3", "c")}, {row("4", "d")}, {}},
         {{"1@a", "2@b"}, {"3@c"}, {"4@d"}, {}},
         true,
         5},
        {"a song listed before is not listed again",
         {{row("1", "a"), row("2", "b")}, {row("2", "b"), row("3", "c")}},
         {{"1@a", "2@b"}, {"3@c"}},
         false,
         3},
        {"a page of repeats only ends the results",
         {{row("1", "a")}, {row("1", "a")}},
         {{"1@a"}, {}},
         true,
         3},
        {"the same id at another address is another song",
         {{row("1", "a")}, {row("1", "b")}},
         {{"1@a"}, {"1@b"}},
         false,
         3},
        {"repeats within one page",
         {{row("1", "a"), row("1", "a"), row("2", "a")}},
         {{"1@a", "2@a"}},
         false,
         2},
        {"nothing found", {{}}, {{}}, true, 2},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh SearchPaging per case, so no song seen in one case counts as a repeat in the
        // next.
        SearchPaging paging;
        paging.start({QStringLiteral("https://s/music"), "k", "netease"});
        for (std::size_t p = 0; p < c.pages.size(); ++p) {
            SCOPED_TRACE(p + 1);
            ASSERT_FALSE(paging.ended());
            // Read before take_page, so each added song's page can be compared with the number it
            // was taken under.
            const int page = paging.next_page();
            const std::vector<SongHandle> added = paging.take_page(c.pages[p]);
            EXPECT_EQ(keys(added), c.added[p]);
            for (const SongHandle& song : added) {
                EXPECT_EQ(song->page, page);
                EXPECT_EQ(song->origin, paging.origin());
            }
        }
        EXPECT_EQ(paging.ended(), c.ended);
        // One more than the pages taken: "nothing found" takes one page and expects 2, the first
        // case takes four and expects 5.
        EXPECT_EQ(paging.next_page(), c.next_page);
        EXPECT_FALSE(paging.capped());
    }
}

TEST(SearchPaging, ASongCarriesWhatItsRowNeeds) {
    SearchPaging paging;
    paging.start({QStringLiteral("https://s/music"), "晴天", "netease"});
    const std::vector<SongHandle> added = paging.take_page({row("186016", "U", "晴天")});
    ASSERT_EQ(added.size(), 1u);
    const SongRecord& song = *added.front();
    EXPECT_EQ(song.title, "晴天");
    EXPECT_EQ(song.author, "A");
    EXPECT_EQ(song.url, "U");
    EXPECT_EQ(song.extras.cover_url, "P186016");
    EXPECT_EQ(song.extras.lyrics, "L186016");
    EXPECT_EQ(song.origin->keyword, "晴天");
    EXPECT_EQ(song.origin->type, "netease");
    EXPECT_EQ(song.page, 1);
}

TEST(SearchPaging, TheRowsStopAtTheCap) {
    SearchPaging paging;
    paging.start({});
    std::vector<SearchRow> page;
    // Two rows short of the cap, each with its own id at the same address "u", so none counts as a
    // repeat.
    for (int i = 0; i < kMaxSearchRows - 2; ++i) {
        page.push_back(row(std::to_string(i), "u"));
    }
    EXPECT_EQ(paging.take_page(page).size(), static_cast<std::size_t>(kMaxSearchRows - 2));
    EXPECT_FALSE(paging.ended());

    const std::vector<SongHandle> last =
        paging.take_page({row("x", "u"), row("y", "u"), row("z", "u")});
    EXPECT_EQ(keys(last), (std::vector<std::string>{"x@u", "y@u"}));
    EXPECT_TRUE(paging.capped());
    EXPECT_TRUE(paging.ended());
    EXPECT_EQ(paging.listed(), kMaxSearchRows);
    // Once capped, any further page adds nothing.
    EXPECT_TRUE(paging.take_page({row("w", "u")}).empty());
}

TEST(SearchPaging, ANewSearchForgetsTheOldOne) {
    SearchPaging paging;
    paging.start({QString(), "a", "netease"});
    ASSERT_EQ(paging.take_page({row("1", "a")}).size(), 1u);
    const auto old_origin = paging.origin();

    paging.start({QString(), "b", "netease"});
    EXPECT_EQ(paging.next_page(), 1);
    EXPECT_NE(paging.origin(), old_origin);
    // Row "1@a" counts as new again, so start also forgot the songs already listed.
    EXPECT_EQ(paging.take_page({row("1", "a")}).size(), 1u);

    paging.stop();
    EXPECT_FALSE(paging.active());
    // After stop, take_page adds nothing even for a song never seen.
    EXPECT_TRUE(paging.take_page({row("2", "b")}).empty());
}

} // namespace
} // namespace zorvik
