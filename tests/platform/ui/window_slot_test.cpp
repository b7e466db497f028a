// SPDX-License-Identifier: GPL-3.0-or-later
// The slots of copies running at the same time; where each copy's window opens from its slot
// is place_window's (window_placement_test.cpp).
#include "platform/ui/window_slot.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zorvik {
namespace {

TEST(WindowSlot, EachCopyTakesTheFirstFreeSlot) {
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::vector<std::unique_ptr<WindowSlot>> copies;
    for (int i = 0; i < 3; ++i) {
        copies.push_back(std::make_unique<WindowSlot>(folder.path()));
        EXPECT_EQ(copies.back()->index(), i);
    }
    // The first copy ends: the next one takes its slot.
    copies.erase(copies.begin());
    EXPECT_EQ(WindowSlot(folder.path()).index(), 0);
}

TEST(WindowSlot, WithEverySlotTakenAFurtherCopyHasNone) {
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::vector<std::unique_ptr<WindowSlot>> copies;
    for (int i = 0; i < WindowSlot::kSlots; ++i) {
        copies.push_back(std::make_unique<WindowSlot>(folder.path()));
        ASSERT_EQ(copies.back()->index(), i);
    }
    EXPECT_EQ(WindowSlot(folder.path()).index(), -1);
}

TEST(WindowSlot, AFolderThatCannotBeMadeGivesNoSlot) {
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile blocker(folder.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    EXPECT_EQ(WindowSlot(folder.filePath(QStringLiteral("file/below"))).index(), -1);
}

} // namespace
} // namespace zorvik
