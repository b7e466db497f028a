// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/tab_control.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

class TabControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_.resize(400, 480);
        tabs_ = new TabControl(27, &window_);
        tabs_->setGeometry(9, 7, 359, 433);
        for (const char* caption : {"one", "two", "three"}) {
            auto* page = new QWidget;
            auto* control = new QLabel(QString::fromLatin1(caption), page);
            control->setObjectName(QString::fromLatin1(caption));
            control->setGeometry(31, 45, 100, 30);
            tabs_->add_page(page, QString::fromLatin1(caption));
        }
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    }

    QWidget window_;
    TabControl* tabs_ = nullptr;
};

TEST_F(TabControlTest, PagesShareTheControlsCoordinates) {
    for (int i = 0; i < tabs_->count(); ++i) {
        tabs_->set_current_index(i);
        const QWidget* control = tabs_->page(i)->findChild<QLabel*>();
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->mapTo(tabs_, QPoint(0, 0)), QPoint(31, 45));
        EXPECT_EQ(tabs_->page(i)->geometry(), tabs_->rect());
    }
    EXPECT_EQ(tabs_->tab_bar()->height(), 27);
    EXPECT_LE(tabs_->pane_rect().top(), 27);
}

// As the control grows and shrinks, every page, shown or not, covers it whole by the time it
// is seen, and the strip stays at the top left.
TEST_F(TabControlTest, EveryPageCoversTheControlAtAnySize) {
    for (const QSize size : {QSize(800, 600), QSize(360, 434), QSize(359, 433)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        tabs_->resize(size);
        for (int i = 0; i < tabs_->count(); ++i) {
            tabs_->set_current_index(i);
            EXPECT_EQ(tabs_->page(i)->geometry(), QRect(QPoint(0, 0), size));
        }
        EXPECT_EQ(tabs_->tab_bar()->geometry().topLeft(), QPoint(0, 0));
        EXPECT_EQ(tabs_->tab_bar()->height(), 27);
        EXPECT_EQ(tabs_->pane_rect().bottomRight(), tabs_->rect().bottomRight());
    }
}

TEST_F(TabControlTest, OnlyTheCurrentPageIsVisible) {
    EXPECT_EQ(tabs_->current_index(), 0);
    QSignalSpy changed(tabs_, &TabControl::current_changed);
    tabs_->set_current_index(2);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(tabs_->current_page(), tabs_->page(2));
    EXPECT_FALSE(tabs_->page(0)->isVisible());
    EXPECT_TRUE(tabs_->page(2)->isVisible());
    tabs_->set_current_index(7);
    tabs_->set_current_index(-1);
    EXPECT_EQ(tabs_->current_index(), 2);
    EXPECT_EQ(tabs_->page(7), nullptr);
}

TEST_F(TabControlTest, TheStripStaysClickableAbovePages) {
    const QRect second = tabs_->tab_bar()->tabRect(1);
    EXPECT_EQ(tabs_->childAt(second.center()), tabs_->tab_bar());
    QTest::mouseClick(tabs_->tab_bar(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(tabs_->current_index(), 1);
    EXPECT_EQ(tabs_->tab_text(1), QStringLiteral("two"));
}

TEST_F(TabControlTest, ControlTabCycles) {
    QTest::keyClick(tabs_, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs_->current_index(), 1);
    QTest::keyClick(tabs_, Qt::Key_PageUp, Qt::ControlModifier);
    QTest::keyClick(tabs_, Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(tabs_->current_index(), 2);
}

TEST_F(TabControlTest, ADeletedPageLeavesNoDanglingPointer) {
    QWidget* doomed = tabs_->page(1);
    delete doomed;
    EXPECT_EQ(tabs_->page(1), nullptr);
    tabs_->set_current_index(1);
    tabs_->set_current_index(0);
    EXPECT_EQ(tabs_->current_index(), 0);
}

} // namespace
} // namespace zorvik

namespace zorvik {
namespace {

// Pages with inputs: a label first (never focused), then a disabled box, then the input Tab
// reaches first; one page without any input.
// A page made later: nothing of it exists until it is needed, it is made once, and it then
// sits on the control as a page given at once does, at the control's size of the moment.
TEST(TabControlLater, APageIsMadeWhenItBecomesCurrentOrWhenAllAreMade) {
    QWidget window;
    window.resize(400, 480);
    TabControl tabs(27, &window);
    tabs.setGeometry(9, 7, 359, 433);
    int made[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        tabs.add_page_later(
            [&made, i] {
                ++made[i];
                auto* page = new QWidget;
                new QLineEdit(page);
                return page;
            },
            QStringLiteral("page %1").arg(i));
    }
    // The first tab is current at once, so its page is made with it.
    EXPECT_EQ(made[0], 1);
    EXPECT_NE(tabs.page(0), nullptr);
    EXPECT_EQ(tabs.page(1), nullptr);
    EXPECT_EQ(tabs.page(2), nullptr);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    tabs.resize(500, 500);

    tabs.set_current_index(2);
    EXPECT_EQ(made[2], 1);
    ASSERT_NE(tabs.page(2), nullptr);
    EXPECT_TRUE(tabs.page(2)->isVisible());
    EXPECT_EQ(tabs.page(2)->geometry(), tabs.rect());
    EXPECT_EQ(QApplication::focusWidget(), tabs.page(2)->findChild<QLineEdit*>());
    EXPECT_EQ(tabs.page(1), nullptr);

    tabs.make_pages();
    tabs.make_pages();
    EXPECT_EQ(made[0] + made[1] + made[2], 3);
    ASSERT_NE(tabs.page(1), nullptr);
    EXPECT_FALSE(tabs.page(1)->isVisible());
    EXPECT_EQ(tabs.page(1)->geometry(), tabs.rect());
    EXPECT_EQ(tabs.page(1)->parentWidget(), &tabs);
}

TEST(TabControlFocus, AShownPageFocusesItsFirstInput) {
    QWidget window;
    window.resize(400, 480);
    auto* tabs = new TabControl(27, &window);
    tabs->setGeometry(9, 7, 359, 433);
    QList<QLineEdit*> inputs;
    for (int i = 0; i < 2; ++i) {
        auto* page = new QWidget;
        new QLabel(QStringLiteral("label"), page);
        auto* disabled = new QLineEdit(page);
        disabled->setEnabled(false);
        inputs.append(new QLineEdit(page));
        new QLineEdit(page);
        tabs->add_page(page, QStringLiteral("page"));
    }
    auto* empty = new QWidget;
    new QLabel(QStringLiteral("nothing to type"), empty);
    tabs->add_page(empty, QStringLiteral("about"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // At start the first page's input has the focus.
    EXPECT_TRUE(inputs[0]->hasFocus());
    tabs->set_current_index(1);
    EXPECT_TRUE(inputs[1]->hasFocus());
    // A page without an input leaves the focus off the hidden page.
    tabs->set_current_index(2);
    EXPECT_FALSE(inputs[1]->hasFocus());
    tabs->set_current_index(0);
    EXPECT_TRUE(inputs[0]->hasFocus());

    // Walking the tabs with the arrow keys keeps the focus on the tab strip.
    tabs->tab_bar()->setFocus();
    QTest::keyClick(tabs->tab_bar(), Qt::Key_Right);
    EXPECT_EQ(tabs->current_index(), 1);
    EXPECT_TRUE(tabs->tab_bar()->hasFocus());
}

} // namespace
} // namespace zorvik
