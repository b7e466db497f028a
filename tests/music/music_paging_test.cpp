// SPDX-License-Identifier: GPL-3.0-or-later
// The result list as a music downloader's: every page of a search as the list's end comes
// into view, sorting by a column with each row keeping its own song, and several rows at once.

#include "music/music_page.h"

#include "codepage/codepage.h"
#include "music/batch_window.h"
#include "music/download_window.h"
#include "music/modal_window.h"
#include "music/music_service.h"
#include "music/result_list.h"
#include "platform/ui/timed_notice.h"
#include "support/form_body.h"
#include "support/test_text.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace zorvik {
namespace {

using test::MusicService;
using test::song;
using test::utf8;

constexpr int kPageSongs = 10;
// However loaded the machine, a page arrives well within this.
constexpr int kWaitMs = 30000;

// The songs of one page of the service: "第p页第k首", each at an address of its own.
std::vector<std::string> page_songs(int page, int count = kPageSongs) {
    std::vector<std::string> songs;
    for (int k = 1; k <= count; ++k) {
        const std::string id = std::to_string(page * 100 + k);
        songs.push_back(song("第" + std::to_string(page) + "页第" + std::to_string(k) + "首",
                             "歌手", id, "https://songs.invalid/" + id + ".mp3"));
    }
    return songs;
}

class PagingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service_.ok());
        page_.show();
        keyword_ = page_.findChild<QLineEdit*>(QStringLiteral("编辑框4"));
        search_button_ = page_.findChild<QPushButton*>(QStringLiteral("按钮5"));
        list_ = page_.findChild<ResultList*>(QStringLiteral("超级列表框1"));
        menu_ = page_.findChild<QMenu*>(QStringLiteral("选择"));
        ASSERT_TRUE(keyword_ && search_button_ && list_ && menu_);
    }

    void search(const QString& keyword) {
        keyword_->setText(keyword);
        search_button_->click();
    }

    // Goes to the list's end as a user does, and waits until it holds `rows` rows.
    bool end_then_wait_for(int rows) {
        QTest::keyClick(list_, Qt::Key_End);
        return QTest::qWaitFor([&] { return list_->song_count() == rows; }, kWaitMs);
    }

    // The page numbers the service was asked for, in order.
    std::vector<std::string> pages_asked() const {
        std::vector<std::string> pages;
        for (const test::RecordedRequest& request : service_.searches()) {
            pages.push_back(test::form_value(request.body, "page"));
        }
        return pages;
    }

    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (int r = 0; r < list_->topLevelItemCount(); ++r) {
            out.push_back(list_->topLevelItem(r)->text(0).toStdString());
        }
        return out;
    }

    MusicService service_;
    DownloadState state_;
    MusicPage page_{state_, service_.endpoint()};
    ScopedNoticeRecorder notices_;
    QLineEdit* keyword_ = nullptr;
    QPushButton* search_button_ = nullptr;
    ResultList* list_ = nullptr;
    QMenu* menu_ = nullptr;
};

TEST_F(PagingTest, TheEndOfTheListBringsEveryPageUntilAnEmptyOne) {
    for (int p = 1; p <= 3; ++p) {
        service_.set_page(p, page_songs(p));
    }
    service_.set_page(4, {});

    search(QStringLiteral("晴天"));
    ASSERT_EQ(list_->song_count(), kPageSongs);
    EXPECT_TRUE(list_->footer().isEmpty());

    ASSERT_TRUE(end_then_wait_for(2 * kPageSongs));
    ASSERT_TRUE(end_then_wait_for(3 * kPageSongs));
    QTest::keyClick(list_, Qt::Key_End);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list_->footer().isEmpty(); }, kWaitMs));
    EXPECT_EQ(list_->footer(), QStringLiteral("没有更多结果（共 30 首）"));

    // Nothing more is asked for once the results ended.
    QTest::keyClick(list_, Qt::Key_Home);
    QTest::keyClick(list_, Qt::Key_End);
    QApplication::processEvents();
    EXPECT_EQ(pages_asked(), (std::vector<std::string>{"1", "2", "3", "4"}));
    for (const test::RecordedRequest& request : service_.searches()) {
        EXPECT_EQ(test::form_value(request.body, "input"), "晴天");
        EXPECT_EQ(test::form_value(request.body, "type"), "netease");
    }
    EXPECT_EQ(list_->topLevelItem(29)->text(0), QStringLiteral("第3页第10首"));
    EXPECT_TRUE(notices_.notices().empty());
    // The footer is no row: there is nothing to select or download in it.
    EXPECT_EQ(list_->song_count(), 30);
}

TEST_F(PagingTest, ASongListedBeforeIsNotListedTwiceAndAPageOfRepeatsEndsTheResults) {
    std::vector<std::string> second = page_songs(1, 3);
    second.push_back(page_songs(2, 1).front());
    service_.set_page(1, page_songs(1));
    service_.set_page(2, second);
    service_.set_page(3, page_songs(1, 2));

    search(QStringLiteral("x"));
    ASSERT_TRUE(end_then_wait_for(kPageSongs + 1));
    EXPECT_EQ(list_->topLevelItem(kPageSongs)->text(0), QStringLiteral("第2页第1首"));

    QTest::keyClick(list_, Qt::Key_End);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list_->footer().isEmpty(); }, kWaitMs));
    EXPECT_EQ(list_->song_count(), kPageSongs + 1);
    EXPECT_EQ(list_->footer(), QStringLiteral("没有更多结果（共 11 首）"));
    EXPECT_EQ(pages_asked(), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(PagingTest, APageThatFailsSaysWhyKeepsTheRowsAndIsAskedAgainAtTheEnd) {
    service_.set_page(1, page_songs(1));
    service_.set_page_reply(2, 500, "<html>busy</html>");

    search(QStringLiteral("x"));
    QTest::keyClick(list_, Qt::Key_End);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notices_.notices().empty(); }, kWaitMs));

    const std::string said = utf8(notices_.notices().front().text);
    EXPECT_EQ(said.rfind("搜索失败：", 0), 0u) << said;
    EXPECT_NE(said.find("返回了错误 500"), std::string::npos) << said;
    EXPECT_EQ(list_->song_count(), kPageSongs);
    EXPECT_EQ(list_->footer(), QStringLiteral("第 2 页获取失败，滚动到列表末尾可重试"));
    // Rows arriving or the window resizing do not ask again by themselves...
    list_->resize(list_->width(), list_->height() + 1);
    QApplication::processEvents();
    EXPECT_EQ(pages_asked().size(), 2u);

    // ...the user going to the end again does.
    service_.set_page(2, page_songs(2));
    ASSERT_TRUE(end_then_wait_for(2 * kPageSongs));
    EXPECT_EQ(pages_asked(), (std::vector<std::string>{"1", "2", "2"}));
    EXPECT_TRUE(list_->footer().isEmpty());
    EXPECT_EQ(notices_.notices().size(), 1u);
}

TEST_F(PagingTest, ANewSearchAbandonsThePageOnItsWay) {
    service_.set_page(1, page_songs(1));
    service_.hold_page(2);

    search(QStringLiteral("old"));
    ASSERT_EQ(list_->song_count(), kPageSongs);
    // Once the service holds the request for page 2, the user searches for something else.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (service_.searches().size() == 2 && search_button_->isEnabled()) {
            poll.stop();
            service_.set_page(1, {song("新的一首", "歌手", "1", "https://songs.invalid/new")});
            search(QStringLiteral("new"));
        }
    });
    poll.start();
    QTest::keyClick(list_, Qt::Key_End);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return titles() == std::vector<std::string>{"新的一首"}; }, kWaitMs));
    service_.release_pages();
    // The old search's page, however late, never reaches the new list.
    QTest::qWait(0);
    QApplication::processEvents();

    EXPECT_EQ(titles(), std::vector<std::string>{"新的一首"});
    EXPECT_TRUE(list_->footer().isEmpty() ||
                list_->footer() == QStringLiteral("没有更多结果（共 1 首）"));
    EXPECT_TRUE(notices_.notices().empty());
    const auto searches = service_.searches();
    ASSERT_GE(searches.size(), 3u);
    EXPECT_EQ(test::form_value(searches[2].body, "input"), "new");
    EXPECT_EQ(test::form_value(searches[2].body, "page"), "1");
}

// The download after a sort takes the song of the row that was chosen, whatever the column.
TEST_F(PagingTest, SortingKeepsEachRowsSong) {
    // Each column puts the songs in another order; the ids sort as numbers (9 < 10 < 100).
    service_.set_songs({song("b", "z", "100", "https://songs.invalid/b"),
                        song("c", "x", "9", "https://songs.invalid/c"),
                        song("a", "y", "10", "https://songs.invalid/a")});
    search(QStringLiteral("x"));
    ASSERT_EQ(list_->song_count(), 3);

    struct SortCase final {
        int column;
        int clicks;
        std::vector<std::string> titles;
    };
    const SortCase cases[] = {
        {0, 1, {"a", "b", "c"}}, {0, 2, {"c", "b", "a"}}, {1, 1, {"c", "a", "b"}},
        {1, 2, {"b", "a", "c"}}, {2, 1, {"c", "a", "b"}}, {2, 2, {"b", "a", "c"}},
    };
    for (const SortCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "column " << c.column << ", clicks " << c.clicks);
        search(QStringLiteral("x"));
        QHeaderView* header = list_->header();
        for (int i = 0; i < c.clicks; ++i) {
            const QPoint at(header->sectionViewportPosition(c.column) + 5, header->height() / 2);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        }
        ASSERT_EQ(titles(), c.titles);
        list_->clearSelection();
        list_->topLevelItem(0)->setSelected(true);
        QString shown;
        test::when_modal_opens<DownloadWindow>([&](DownloadWindow& window) {
            shown = window.findChild<QPlainTextEdit*>(QStringLiteral("编辑框1"))->toPlainText();
            window.reject();
        });
        menu_->actions().at(0)->trigger();
        EXPECT_EQ(shown,
                  QStringLiteral("https://songs.invalid/") + QString::fromStdString(c.titles[0]));
        EXPECT_EQ(utf8(state_.pending_title), c.titles[0]);
    }

    // A new search shows the service's order again.
    search(QStringLiteral("x"));
    EXPECT_EQ(titles(), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(list_->sort_column(), -1);
    EXPECT_FALSE(list_->header()->isSortIndicatorShown());
}

TEST_F(PagingTest, ASortedListTakesANewPageWhereItsSongsBelong) {
    service_.set_page(1, {song("b", "x", "2", "https://songs.invalid/b"),
                          song("d", "x", "4", "https://songs.invalid/d")});
    service_.set_page(2, {song("a", "x", "1", "https://songs.invalid/a"),
                          song("c", "x", "3", "https://songs.invalid/c")});
    service_.set_page(3, {});
    search(QStringLiteral("x"));
    list_->sort_by(0, Qt::DescendingOrder);
    // Two rows fit: the end is in view, and the next page comes by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list_->song_count() == 4; }, kWaitMs));
    EXPECT_EQ(titles(), (std::vector<std::string>{"d", "c", "b", "a"}));
    for (int r = 0; r < 4; ++r) {
        const SongHandle song = ResultList::song_of(list_->topLevelItem(r));
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->url, "https://songs.invalid/" + titles()[static_cast<std::size_t>(r)]);
    }
}

// Ctrl+A, then the pop-up menu: the batch item names how many songs, and its window gets
// them in the list's order, each row with its own song.
TEST_F(PagingTest, SeveralSelectedSongsGoToTheBatchWindowInTheListsOrder) {
    service_.set_songs({song("b", "x", "2", "https://songs.invalid/b"),
                        song("c", "x", "3", "https://songs.invalid/c"),
                        song("a", "x", "1", "https://songs.invalid/a")});
    search(QStringLiteral("x"));
    list_->sort_by(0, Qt::AscendingOrder);
    QAction* batch = menu_->actions().at(1);

    struct MenuCase final {
        const char* name;
        std::function<void()> select;
        bool offered;
        QString caption;
    };
    const MenuCase cases[] = {
        {"one row",
         [&] {
             list_->clearSelection();
             list_->setCurrentItem(list_->topLevelItem(1));
         },
         false, QString()},
        {"Ctrl+A",
         [&] {
             list_->setFocus();
             QTest::keyClick(list_, Qt::Key_A, Qt::ControlModifier);
         },
         true, QStringLiteral("下载选中的歌曲（3 首）…")},
        {"Shift+Down from the first row",
         [&] {
             list_->clearSelection();
             list_->setCurrentItem(list_->topLevelItem(0));
             QTest::keyClick(list_, Qt::Key_Down, Qt::ShiftModifier);
         },
         true, QStringLiteral("下载选中的歌曲（2 首）…")},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.select();
        QContextMenuEvent menu_key(QContextMenuEvent::Keyboard, QPoint(0, 0), QCursor::pos());
        QApplication::sendEvent(list_, &menu_key);
        EXPECT_EQ(batch->isVisible(), c.offered);
        if (c.offered) {
            EXPECT_EQ(batch->text(), c.caption);
        }
        menu_->hide();
    }

    QTest::keyClick(list_, Qt::Key_A, Qt::ControlModifier);
    std::vector<std::string> listed;
    test::when_modal_opens<BatchWindow>([&](BatchWindow& window) {
        const auto* songs = window.findChild<QTreeWidget*>(QStringLiteral("超级列表框1"));
        for (int r = 0; songs != nullptr && r < songs->topLevelItemCount(); ++r) {
            listed.push_back(songs->topLevelItem(r)->text(0).toStdString());
        }
        window.reject();
    });
    batch->trigger();
    EXPECT_EQ(listed, (std::vector<std::string>{"a", "b", "c"}));
}

} // namespace
} // namespace zorvik
