// SPDX-License-Identifier: GPL-3.0-or-later
// A network part that cannot be loaded: the search, the download and the quote each say so in
// their notice, naming the library that is missing, and nothing else changes.
#include "codepage/codepage.h"
#include "music/download_window.h"
#include "music/music_page.h"
#include "music/song_file_name.h"
#include "network/network_part.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/timed_notice.h"
#include "quote/quote_page.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>

namespace zorvik {
namespace {

// Nothing listens there, and nothing is ever sent: the part is not there to send it.
const QString kNowhere = QStringLiteral("http://127.0.0.1:1/");

// Each case pairs a label used in failure messages, the path handed to set_network_part_path, and
// the file name its notice must contain.
struct Unloadable {
    const char* what;
    const char* path;
    // What the notice must name.
    std::string named;
};

// The named file is the one that cannot be found or used, so for the second case the notice must
// name the library the part needs, not the part itself.
const Unloadable kUnloadable[] = {
    {"the part itself is missing", "/nonexistent/zorvik/libzorvik_network.so",
     "libzorvik_network.so"},
    {"a library it needs is missing", ZORVIK_TEST_NEEDS_GONE, "libzorvik_test_gone.so"},
    {"it is of another version", ZORVIK_TEST_OTHER_VERSION, "libzorvik_test_other_version.so"},
};

class MissingPartTest : public ::testing::Test {
protected:
    // Putting the path back to an empty value keeps a path set by one test from carrying into the
    // next.
    void TearDown() override { set_network_part_path({}); }

    // The one notice `act` showed, in UTF-8; fails the test when there was not exactly one.
    template <typename Act> std::string notice_of(Act act) {
        // The recorder exists only around `act`, so only notices raised by that one action are
        // counted.
        const ScopedNoticeRecorder notices;
        act();
        EXPECT_EQ(notices.notices().size(), 1u);
        // front() on an empty list cannot be called, so the count failure is reported above and an
        // empty string is returned, which also makes the caller's text checks fail.
        return notices.notices().empty() ? std::string()
                                         : ansi_to_utf8(notices.notices().front().text);
    }
};

TEST_F(MissingPartTest, TheQuoteSaysWhichLibraryIsMissingAndKeepsTheClipboard) {
    // Both addresses point at port 1 on the local host, so any request that did get sent would
    // reach nothing.
    QuotePage page(kNowhere + QStringLiteral("?"), kNowhere + QStringLiteral("?"));
    page.show();
    auto* fetch = page.findChild<QPushButton*>(QStringLiteral("按钮6"));
    ASSERT_NE(fetch, nullptr);
    // One page and one button serve every case; the path is changed before each click, so each
    // click meets a different unloadable part.
    for (const Unloadable& c : kUnloadable) {
        set_network_part_path(c.path);
        // The clipboard is seeded every round, so the check after the click catches a failed fetch
        // that still overwrote it.
        ASSERT_TRUE(set_clipboard_text("earlier"));
        const std::string notice = notice_of([&] { fetch->click(); });
        EXPECT_TRUE(notice.starts_with("获取失败：")) << c.what << ": " << notice;
        EXPECT_NE(notice.find(c.named), std::string::npos) << c.what << ": " << notice;
        EXPECT_EQ(clipboard_text(), "earlier") << c.what;
        // A failed fetch must not leave the button disabled, or the user could not try again.
        EXPECT_TRUE(fetch->isEnabled()) << c.what;
    }
}

TEST_F(MissingPartTest, TheSearchSaysWhichLibraryIsMissingAndListsNothing) {
    DownloadState state;
    MusicPage page(state, kNowhere + QStringLiteral("music"));
    page.show();
    auto* keyword = page.findChild<QLineEdit*>(QStringLiteral("编辑框4"));
    auto* search = page.findChild<QPushButton*>(QStringLiteral("按钮5"));
    // QTreeWidget is enough here, since only the count of top-level items is read.
    auto* list = page.findChild<QTreeWidget*>(QStringLiteral("超级列表框1"));
    ASSERT_TRUE(keyword && search && list);
    keyword->setText(QStringLiteral("晴天"));
    for (const Unloadable& c : kUnloadable) {
        set_network_part_path(c.path);
        const std::string notice = notice_of([&] { search->click(); });
        EXPECT_TRUE(notice.starts_with("搜索失败：")) << c.what << ": " << notice;
        EXPECT_NE(notice.find(c.named), std::string::npos) << c.what << ": " << notice;
        // No rows may appear when the search never reached the network.
        EXPECT_EQ(list->topLevelItemCount(), 0) << c.what;
        EXPECT_TRUE(search->isEnabled()) << c.what;
    }
}

TEST_F(MissingPartTest, TheDownloadSaysWhichLibraryIsMissingAndTheWindowStays) {
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    DownloadState state;
    // The pending fields are filled the way a chosen song would fill them, with the file name
    // built from the same title and author.
    state.pending_download_url = from_qstring(kNowhere + QStringLiteral("song.mp3"));
    state.pending_title = "T";
    state.pending_author = "A";
    state.pending_file_name = song_file_name("T", "A");
    DownloadWindow window(state, folder.path());
    window.show();
    auto* download = window.findChild<QPushButton*>(QStringLiteral("按钮2"));
    ASSERT_NE(download, nullptr);
    for (const Unloadable& c : kUnloadable) {
        set_network_part_path(c.path);
        const std::string notice = notice_of([&] { download->click(); });
        EXPECT_TRUE(notice.starts_with("下载失败：")) << c.what << ": " << notice;
        EXPECT_NE(notice.find(c.named), std::string::npos) << c.what << ": " << notice;
        // The window stays open after a failure, and the folder stays empty, so no partial file is
        // left behind.
        EXPECT_TRUE(window.isVisible()) << c.what;
        EXPECT_TRUE(QDir(folder.path()).isEmpty()) << c.what;
    }
}

} // namespace
} // namespace zorvik
