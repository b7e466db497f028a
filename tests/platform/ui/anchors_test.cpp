// SPDX-License-Identifier: GPL-3.0-or-later
// Anchored controls: where a rule puts a control for a growth, that two controls sharing the
// extra room never overlap nor drift apart, and that a parent's controls follow it as it is
// resized and come back exactly to their places at its base size.

#include "platform/ui/anchors.h"

#include <QGroupBox>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace zorvik {
namespace {

TEST(AnchoredPlace, FollowsTheRuleEdgeByEdge) {
    const QRect base(31, 85, 295, 108);
    const struct {
        const char* name;
        AnchorRule rule;
        QSize growth;
        QRect expected;
    } cases[] = {
        {"no rule stays", {}, {200, 100}, base},
        {"no growth stays", {.move_x = 1, .grow_y = 1}, {0, 0}, base},
        {"follows the right edge", {.move_x = 1}, {200, 100}, {231, 85, 295, 108}},
        {"takes the extra width", {.grow_x = 1}, {200, 100}, {31, 85, 495, 108}},
        {"takes both", {.grow_x = 1, .grow_y = 1}, {200, 100}, {31, 85, 495, 208}},
        {"stays centred", {.move_x = 0.5}, {200, 100}, {131, 85, 295, 108}},
        {"half of an odd growth rounds up", {.grow_y = 0.5}, {0, 7}, {31, 85, 295, 112}},
        {"the sibling below moves by the same half",
         {.move_y = 0.5, .grow_y = 0.5},
         {0, 7},
         {31, 89, 295, 111}},
        {"a third", {.move_x = 1.0 / 3, .grow_x = 1.0 / 3}, {10, 0}, {34, 85, 299, 108}},
        {"a smaller parent keeps the place", {.move_x = 1, .grow_y = 1}, {-50, -20}, base},
        {"a shrinking rule stops at nothing", {.grow_x = -2}, {200, 0}, {31, 85, 0, 108}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(anchored_place(base, c.rule, c.growth), c.expected);
    }
}

// Two controls dividing one stretch (one above the other, or side by side) by their rules: at
// every growth the gap between them stays what it was and the pair ends as far from the
// parent's far edge as it did.
TEST(AnchoredPlace, SharesNeverOverlapNorDrift) {
    const struct {
        const char* name;
        AnchorRule first;
        AnchorRule second;
    } cases[] = {
        {"halves", {.grow_y = 0.5}, {.move_y = 0.5, .grow_y = 0.5}},
        {"a third and two thirds", {.grow_y = 1.0 / 3}, {.move_y = 1.0 / 3, .grow_y = 2.0 / 3}},
        {"two thirds and a third", {.grow_y = 2.0 / 3}, {.move_y = 2.0 / 3, .grow_y = 1.0 / 3}},
        {"a fifth and the rest", {.grow_y = 0.2}, {.move_y = 0.2, .grow_y = 0.8}},
    };
    const QRect first_base(31, 85, 295, 108);
    const QRect second_base(31, 199, 295, 124); // a gap of 6 below the first
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int growth = 0; growth <= 1000; ++growth) {
            const QRect first = anchored_place(first_base, c.first, {0, growth});
            const QRect second = anchored_place(second_base, c.second, {0, growth});
            ASSERT_EQ(second.top() - first.bottom(), 7) << "growth " << growth;
            ASSERT_EQ(second.bottom(), second_base.bottom() + growth) << "growth " << growth;
        }
    }
}

class AnchoredParent : public ::testing::Test {
protected:
    void SetUp() override {
        parent_->resize(359, 433);
        upper_ = add(QRect(31, 85, 295, 108));
        button_ = add(QRect(237, 197, 88, 32));
        lower_ = add(QRect(31, 269, 295, 124));
        anchor(upper_, {.grow_x = 1, .grow_y = 0.5});
        anchor(button_, {.move_x = 1, .move_y = 0.5});
        anchor(lower_, {.grow_x = 1, .move_y = 0.5, .grow_y = 0.5});
        set_anchor_base(parent_.get(), QSize(359, 433));
        parent_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(parent_.get()));
    }

    QWidget* add(const QRect& place) {
        auto* control = new QLabel(parent_.get());
        control->setGeometry(place);
        return control;
    }

    std::unique_ptr<QWidget> parent_ = std::make_unique<QWidget>();
    QWidget* upper_ = nullptr;
    QWidget* button_ = nullptr;
    QWidget* lower_ = nullptr;
};

TEST_F(AnchoredParent, ControlsFollowEveryResizeAndComeBackExactly) {
    const struct {
        QSize size;
        QRect upper;
        QRect button;
        QRect lower;
    } steps[] = {
        {{359, 433}, {31, 85, 295, 108}, {237, 197, 88, 32}, {31, 269, 295, 124}},
        {{500, 600}, {31, 85, 436, 192}, {378, 281, 88, 32}, {31, 353, 436, 207}},
        {{360, 434}, {31, 85, 296, 109}, {238, 198, 88, 32}, {31, 270, 296, 124}},
        {{1920, 1080}, {31, 85, 1856, 432}, {1798, 521, 88, 32}, {31, 593, 1856, 447}},
        {{359, 433}, {31, 85, 295, 108}, {237, 197, 88, 32}, {31, 269, 295, 124}},
        {{200, 300}, {31, 85, 295, 108}, {237, 197, 88, 32}, {31, 269, 295, 124}},
        {{359, 433}, {31, 85, 295, 108}, {237, 197, 88, 32}, {31, 269, 295, 124}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << step.size.width() << "x" << step.size.height());
        parent_->resize(step.size);
        EXPECT_EQ(upper_->geometry(), step.upper);
        EXPECT_EQ(button_->geometry(), step.button);
        EXPECT_EQ(lower_->geometry(), step.lower);
    }
}

TEST(Anchor, TheBaseMayComeAfterTheParentGrew) {
    QWidget parent;
    parent.resize(500, 600);
    auto* box = new QLabel(&parent);
    box->setGeometry(31, 85, 295, 108);
    anchor(box, {.grow_x = 1, .grow_y = 1});
    EXPECT_EQ(box->geometry(), QRect(31, 85, 295, 108)) << "no base yet: nothing moves";
    set_anchor_base(&parent, QSize(359, 433));
    EXPECT_EQ(box->geometry(), QRect(31, 85, 436, 275));
    set_anchor_base(&parent, QSize());
    EXPECT_EQ(box->geometry(), QRect(31, 85, 295, 108)) << "a base forgotten: back to its place";
}

TEST_F(AnchoredParent, AnchoringAgainReplacesTheRule) {
    parent_->resize(459, 433);
    EXPECT_EQ(button_->geometry(), QRect(337, 197, 88, 32));
    // Its place now becomes its base place, taken at the grown size: the caller's choice.
    button_->setGeometry(237, 197, 88, 32);
    anchor(button_, {.move_x = 0.5});
    EXPECT_EQ(button_->geometry(), QRect(287, 197, 88, 32));
    parent_->resize(359, 433);
    EXPECT_EQ(button_->geometry(), QRect(237, 197, 88, 32));
}

TEST_F(AnchoredParent, ControlsThatLeaveAreLetGo) {
    delete upper_;
    auto other = std::make_unique<QWidget>();
    lower_->setParent(other.get());
    lower_->setGeometry(1, 2, 3, 4);
    parent_->resize(700, 700);
    EXPECT_EQ(lower_->geometry(), QRect(1, 2, 3, 4));
    EXPECT_EQ(button_->geometry(), QRect(578, 331, 88, 32));
}

// A group box anchored on its page has anchored buttons of its own: they follow it, also
// when the page was resized while hidden.
TEST_F(AnchoredParent, NestedParentsFollowInTurn) {
    auto* group = new QGroupBox(parent_.get());
    group->setGeometry(8, 27, 167, 248);
    auto* inside = new QLabel(group);
    inside->setGeometry(7, 24, 150, 30);
    anchor(group, {.grow_x = 0.5});
    anchor(inside, {.grow_x = 1});
    set_anchor_base(group, group->size());
    group->show(); // made after its parent showed

    parent_->resize(559, 433);
    EXPECT_EQ(group->geometry(), QRect(8, 27, 267, 248));
    EXPECT_EQ(inside->geometry(), QRect(7, 24, 250, 30));

    parent_->hide();
    parent_->resize(459, 433);
    parent_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(parent_.get()));
    EXPECT_EQ(group->geometry(), QRect(8, 27, 217, 248));
    EXPECT_EQ(inside->geometry(), QRect(7, 24, 200, 30));
}

TEST(Anchor, NullAndParentlessControlsAreIgnored) {
    anchor(nullptr, {.grow_x = 1});
    set_anchor_base(nullptr, QSize(10, 10));
    QWidget alone;
    alone.setGeometry(1, 2, 3, 4);
    anchor(&alone, {.grow_x = 1});
    EXPECT_EQ(alone.geometry(), QRect(1, 2, 3, 4));
}

} // namespace
} // namespace zorvik
