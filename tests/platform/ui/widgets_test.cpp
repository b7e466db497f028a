// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/widgets.h"

#include "codepage/codepage.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace zorvik {
namespace {

// The parent is shown and exposed before each test so that geometry, clicks and focus act on a
// real window. A failed wait in SetUp aborts the test.
class Widgets : public ::testing::Test {
protected:
    void SetUp() override {
        parent_.resize(400, 300);
        parent_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent_));
    }
    QWidget parent_;
};

// The font lists several faces in order, starting with 微软雅黑 and including WenQuanYi Micro Hei, at
// a pixel height rather than a point size.
TEST_F(Widgets, FontIsTheFaceListAtAPixelHeight) {
    const QFont font = ui_font(19);
    EXPECT_EQ(font.pixelSize(), 19);
    EXPECT_EQ(font.weight(), QFont::Normal);
    ASSERT_GE(font.families().size(), 3);
    EXPECT_EQ(font.families().front(), QStringLiteral("微软雅黑"));
    EXPECT_TRUE(font.families().contains(QStringLiteral("WenQuanYi Micro Hei")));
}

// The arguments are parent, object name, caption, geometry and pixel height. The object name is
// what findChild looks up.
TEST_F(Widgets, ControlsGetNamePlaceAndFont) {
    QPushButton* button = add_button(&parent_, QStringLiteral("按钮9"), QStringLiteral("获取"),
                                     QRect(10, 20, 88, 32), 19);
    EXPECT_EQ(button->parent(), &parent_);
    EXPECT_EQ(parent_.findChild<QPushButton*>(QStringLiteral("按钮9")), button);
    EXPECT_EQ(button->geometry(), QRect(10, 20, 88, 32));
    EXPECT_EQ(button->font().pixelSize(), 19);
    EXPECT_TRUE(caption_fits(*button));
}

// The same caption fits a 64-pixel-high box by wrapping, but not a 24-pixel one. Its rect starts
// past the indicator and ends inside the box.
TEST_F(Widgets, RadioCaptionWrapsInsideItsBox) {
    const QString caption = QStringLiteral("指定选择器(默认.hitokoto)的同步执行函数。");
    WrappingRadioButton* tall =
        add_radio_button(&parent_, QStringLiteral("tall"), caption, QRect(0, 0, 150, 64), 16);
    WrappingRadioButton* flat =
        add_radio_button(&parent_, QStringLiteral("flat"), caption, QRect(0, 100, 150, 24), 16);
    EXPECT_TRUE(tall->caption_fits());
    EXPECT_FALSE(flat->caption_fits());
    // The caption lies right of the indicator, inside the box.
    EXPECT_GT(tall->caption_rect().left(), 10);
    EXPECT_LE(tall->caption_rect().right(), tall->rect().right());
}

TEST_F(Widgets, RadioTakesAClickAnywhereInItsBox) {
    WrappingRadioButton* first =
        add_radio_button(&parent_, QStringLiteral("a"),
                         QStringLiteral("不进行unicode转码的json文本"), QRect(0, 0, 150, 40), 16);
    WrappingRadioButton* second = add_radio_button(
        &parent_, QStringLiteral("b"), QStringLiteral("纯净文本"), QRect(0, 50, 150, 32), 16);
    second->setChecked(true);
    // Far right, on the wrapped second line: a plain QRadioButton would ignore this click.
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(145, 35));
    EXPECT_TRUE(first->isChecked());
    EXPECT_FALSE(second->isChecked());
    // With the first button disabled, a click on the second must still check the second.
    first->setEnabled(false);
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(140, 16));
    EXPECT_TRUE(second->isChecked());
}

TEST_F(Widgets, LabelsStayOnOneLineWhileTheirInkFits) {
    // A full-width colon's blank half may run past the box; its ink does not.
    QLabel* colon =
        add_label(&parent_, QStringLiteral("c"), QStringLiteral("搜索："), QRect(0, 0, 56, 32), 20);
    EXPECT_FALSE(colon->wordWrap());
    EXPECT_TRUE(caption_fits(*colon));

    QLabel* longer =
        add_label(&parent_, QStringLiteral("l"), QStringLiteral("做这个软件的主要原因就是闲的蛋疼"),
                  QRect(0, 40, 120, 100), 16);
    EXPECT_TRUE(longer->wordWrap());
    EXPECT_TRUE(caption_fits(*longer));
    // At 20 pixels high, the wrapped lines no longer fit.
    longer->resize(120, 20);
    EXPECT_FALSE(caption_fits(*longer));
    EXPECT_EQ(longer->textFormat(), Qt::PlainText);
}

// box_text turns each line break into CR LF and set_box_text turns it back. The emoji and 𠀀, both
// outside the Basic Multilingual Plane, must survive both ways, as they must in a line edit.
TEST_F(Widgets, BoxTextUsesCrLfAndKeepsEveryCharacter) {
    QPlainTextEdit* box = add_text_box(&parent_, QStringLiteral("box"), QRect(0, 0, 200, 100), 16);
    box->setPlainText(QStringLiteral("第一行\n第二行 😀"));
    const Text text = box_text(*box);
    EXPECT_EQ(text, from_qstring(QStringLiteral("第一行\r\n第二行 😀")));
    set_box_text(*box, text);
    EXPECT_EQ(box->toPlainText(), QStringLiteral("第一行\n第二行 😀"));

    QLineEdit* line = add_line_edit(&parent_, QStringLiteral("line"), QRect(0, 0, 200, 30), 16);
    set_line_text(*line, from_qstring(QStringLiteral("音乐 𠀀")));
    EXPECT_EQ(line->text(), QStringLiteral("音乐 𠀀"));
    EXPECT_EQ(line_text(*line), from_qstring(QStringLiteral("音乐 𠀀")));
}

TEST_F(Widgets, ScopedDisableRestoresStateAndFocus) {
    QPushButton* button =
        add_button(&parent_, QStringLiteral("b"), QStringLiteral("解密"), QRect(0, 0, 88, 32), 19);
    // A second button gives focus somewhere to go while the first is disabled.
    add_button(&parent_, QStringLiteral("other"), QStringLiteral("x"), QRect(0, 40, 88, 32), 19);
    parent_.activateWindow();
    button->setFocus();
    QApplication::processEvents();
    // Focus is compared to what it was rather than asserted, so the check holds whether or not the
    // window got focus.
    const bool focus_before = button->hasFocus();
    {
        const ScopedDisable busy(button);
        EXPECT_FALSE(button->isEnabled());
    }
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->hasFocus(), focus_before);

    // A control that was already disabled stays disabled after the guard ends.
    button->setEnabled(false);
    { const ScopedDisable busy(button); }
    EXPECT_FALSE(button->isEnabled());

    // The guard outlives the widget it disabled; reaching SUCCEED is the whole check.
    auto* doomed = new QPushButton(&parent_);
    {
        const ScopedDisable busy(doomed);
        delete doomed;
    }
    SUCCEED();
}

// A handler runs another while it pumps events; the second must not start, and a page that
// goes meanwhile must be seen gone, with nothing left marked as running.
TEST_F(Widgets, HandlerGuardTellsASecondHandlerAndAPageThatWent) {
    auto* page = new QWidget(&parent_);
    QWidget other;
    {
        // The first guard on a page enters and marks that page as running until the guard is
        // destroyed.
        const HandlerGuard first(page);
        EXPECT_TRUE(first.entered());
        EXPECT_TRUE(first.alive());
        EXPECT_TRUE(HandlerGuard::running(page));
        EXPECT_FALSE(HandlerGuard::running(&other)) << "the mark is the page's own";
        {
            const HandlerGuard second(page);
            EXPECT_FALSE(second.entered());
        }
        EXPECT_TRUE(HandlerGuard::running(page)) << "a refused guard leaves the mark alone";
    }
    EXPECT_FALSE(HandlerGuard::running(page));
    EXPECT_TRUE(HandlerGuard(page).entered()) << "the next handler may run";

    {
        const HandlerGuard guard(page);
        ASSERT_TRUE(guard.entered());
        // The page is deleted from inside the event loop, as a handler pumping events might see.
        // The guard must then report it gone.
        QTimer::singleShot(0, page, [page] { delete page; });
        QApplication::processEvents();
        EXPECT_FALSE(guard.alive());
    }
    // A null page is never running, and a guard on it never enters.
    EXPECT_FALSE(HandlerGuard::running(nullptr));
    EXPECT_FALSE(HandlerGuard(nullptr).entered());
}

} // namespace
} // namespace zorvik
