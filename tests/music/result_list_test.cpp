// SPDX-License-Identifier: GPL-3.0-or-later
// The result list on its own: a cut cell's tooltip, and when it says its end came into view.

#include "music/result_list.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zorvik {
namespace {

std::vector<SongHandle> songs(int count, const std::string& title = "T") {
    std::vector<SongHandle> out;
    for (int i = 0; i < count; ++i) {
        auto song = std::make_shared<SongRecord>();
        song->title = title + std::to_string(i);
        song->author = "A";
        song->songid = std::to_string(i);
        song->url = "U" + std::to_string(i);
        out.push_back(std::move(song));
    }
    return out;
}

class ResultListTest : public ::testing::Test {
protected:
    void SetUp() override {
        list_.resize(296, 223);
        list_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list_));
        list_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&list_));
        list_.setFocus();
    }

    // What a tooltip over the middle of the cell shows; empty for none.
    QString tooltip_at(int row, int column) const {
        return list_.tooltip_at(list_.visualRect(list_.model()->index(row, column)).center());
    }

    ResultList list_;
};

TEST_F(ResultListTest, ACutCellShowsItsWholeTextAsATooltip) {
    const std::string long_title(20, 'w');
    list_.append_songs(songs(1, long_title));
    list_.append_songs(songs(1, "短"));

    EXPECT_EQ(tooltip_at(0, 0).toStdString(), long_title + "0");
    // And it is shown as the pointer rests there.
    const QPoint at = list_.visualRect(list_.model()->index(0, 0)).center();
    QHelpEvent help(QEvent::ToolTip, at, list_.viewport()->mapToGlobal(at));
    QApplication::sendEvent(list_.viewport(), &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text().toStdString(), long_title + "0");
    EXPECT_TRUE(tooltip_at(1, 0).isEmpty());
    EXPECT_TRUE(tooltip_at(0, 1).isEmpty());

    // Once the column is wide enough the text is not cut.
    list_.header()->setSectionResizeMode(0, QHeaderView::Interactive);
    list_.setColumnWidth(0, 1000);
    EXPECT_TRUE(tooltip_at(0, 0).isEmpty());
}

TEST_F(ResultListTest, TheEndIsToldOnceAndSaysWhetherTheUserWentThere) {
    QSignalSpy told(&list_, &ResultList::end_reached);
    list_.append_songs(songs(50));
    QApplication::processEvents();
    EXPECT_EQ(told.count(), 0); // fifty rows do not fit

    list_.setCurrentItem(list_.topLevelItem(0));
    QTest::keyClick(&list_, Qt::Key_End);
    ASSERT_TRUE(told.wait(5000) || told.count() > 0);
    QApplication::processEvents();
    ASSERT_EQ(told.count(), 1);
    EXPECT_TRUE(told.takeFirst().at(0).toBool());

    // New rows at the end merely show; the list is told without the user.
    list_.scrollToBottom();
    list_.append_songs(songs(1));
    QApplication::processEvents();
    ASSERT_GE(told.count(), 1);
    EXPECT_FALSE(told.takeLast().at(0).toBool());
}

TEST_F(ResultListTest, TheFooterIsNoRowAndTakesNoRowsPlace) {
    list_.append_songs(songs(3));
    const QRect first = list_.visualItemRect(list_.topLevelItem(0));
    list_.set_footer(QStringLiteral("没有更多结果（共 3 首）"));

    EXPECT_EQ(list_.song_count(), 3);
    EXPECT_EQ(list_.visualItemRect(list_.topLevelItem(0)), first);
    EXPECT_EQ(list_.footer(), QStringLiteral("没有更多结果（共 3 首）"));
    list_.selectAll();
    EXPECT_EQ(list_.selected_songs().size(), 3u);

    list_.clear_songs();
    EXPECT_TRUE(list_.footer().isEmpty());
}

} // namespace
} // namespace zorvik
