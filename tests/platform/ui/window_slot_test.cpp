// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/window_slot.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zorvik {
namespace {

struct Copy {
    std::unique_ptr<QWidget> window;
    std::unique_ptr<WindowSlot> slot;
};

Copy start_copy(const QString& folder, QPoint at = QPoint(50, 50)) {
    Copy copy{std::make_unique<QWidget>(), nullptr};
    copy.window->setFixedSize(378, 482);
    copy.window->move(at);
    copy.slot = std::make_unique<WindowSlot>(*copy.window, folder);
    return copy;
}

TEST(WindowSlot, LaterCopiesOpenAStepApart) {
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::vector<Copy> copies;
    for (int i = 0; i < 3; ++i) {
        copies.push_back(start_copy(folder.path()));
        EXPECT_EQ(copies.back().slot->index(), i);
        EXPECT_EQ(copies.back().window->pos(), QPoint(50, 50) + QPoint(i, i) * WindowSlot::kStep);
    }
    // The first copy ends: the next one takes its slot and its place.
    copies.erase(copies.begin());
    const Copy next = start_copy(folder.path());
    EXPECT_EQ(next.slot->index(), 0);
    EXPECT_EQ(next.window->pos(), QPoint(50, 50));
}

TEST(WindowSlot, StepsStayOnTheScreen) {
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    std::vector<Copy> copies;
    for (int i = 0; i < WindowSlot::kSlots; ++i) {
        copies.push_back(start_copy(folder.path(), room.topLeft()));
        const QRect placed = copies.back().window->frameGeometry();
        EXPECT_TRUE(room.contains(placed)) << "copy " << i;
    }
    // With every slot taken, a further copy stays where it was put.
    const Copy extra = start_copy(folder.path(), QPoint(70, 60));
    EXPECT_EQ(extra.slot->index(), -1);
    EXPECT_EQ(extra.window->pos(), QPoint(70, 60));
}

TEST(WindowSlot, AFolderThatCannotBeMadeLeavesTheWindowAlone) {
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile blocker(folder.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    const Copy copy = start_copy(folder.filePath(QStringLiteral("file/below")));
    EXPECT_EQ(copy.slot->index(), -1);
    EXPECT_EQ(copy.window->pos(), QPoint(50, 50));
}

} // namespace
} // namespace zorvik
