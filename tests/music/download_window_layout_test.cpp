// SPDX-License-Identifier: GPL-3.0-or-later
// The download window as it is made: its controls, the save dialog's settings, the address
// box that takes no input, and "退出".

#include "music/download_window.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

// Checks a newly built DownloadWindow against fixed expectations: each named child's parent,
// geometry, pixel font size and caption; the settings of its hidden save dialog; that the address
// box refuses focus and keys while the save-place box accepts them; and that 按钮3 closes the window
// as rejected. Each test builds its own window from an empty DownloadState and an empty string, so
// tests share no window state. The kControls table gives every control's place at 380 × 250, and
// two tests use it: once at start and once after a shrink request. Tests that need real input or
// resize events show the window and wait for it to be exposed first.
struct ControlCase {
    const char16_t* name;
    QRect place;
    const char16_t* caption;
    int font;
};

// A null caption marks an edit box whose text is not compared; its class is checked after the loop
// instead.
const ControlCase kControls[] = {
    {u"标签1", {4, 0, 92, 40}, u"下载地址：", 20},     {u"编辑框1", {6, 38, 360, 34}, nullptr, 20},
    {u"标签2", {8, 80, 88, 32}, u"保存位置：", 20},    {u"编辑框2", {8, 110, 256, 40}, nullptr, 19},
    {u"按钮1", {280, 110, 88, 40}, u"打开文件夹", 16}, {u"按钮2", {23, 167, 150, 40}, u"下载", 20},
    {u"按钮3", {202, 167, 150, 40}, u"退出", 20},
};

// The layout tests need no song: empty pending values, no save folder.
const DownloadState kNoSong;

// Returns a button's or label's text, and an empty string for any other widget, such as the two
// edit boxes.
QString caption_of(const QWidget* widget) {
    if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
        return button->text();
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text();
    }
    return {};
}

TEST(DownloadWindowLayoutTest, ControlsSitWhereTheLayoutPutsThem) {
    DownloadWindow window(kNoSong, QString());
    EXPECT_TRUE(window.windowTitle().isEmpty());
    EXPECT_EQ(window.size(), QSize(380, 250));
    EXPECT_EQ(window.pos(), QPoint(50, 50));
    EXPECT_TRUE(window.isModal());
    for (const ControlCase& c : kControls) {
        const QString name = QString::fromUtf16(c.name);
        SCOPED_TRACE(name.toStdString());
        auto* widget = window.findChild<QWidget*>(name);
        // ASSERT ends the test at the first missing name, since the next lines dereference widget.
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget(), &window);
        EXPECT_EQ(widget->geometry(), c.place);
        EXPECT_EQ(widget->font().pixelSize(), c.font);
        if (c.caption != nullptr) {
            EXPECT_EQ(caption_of(widget), QString::fromUtf16(c.caption));
        }
    }
    // The table holds no class, so the edit boxes' types are checked here: the address box is
    // multi-line and the save-place box is single-line.
    EXPECT_NE(window.findChild<QPlainTextEdit*>(QStringLiteral("编辑框1")), nullptr);
    EXPECT_NE(window.findChild<QLineEdit*>(QStringLiteral("编辑框2")), nullptr);
}

// Wider, the address and the save place take the width, "打开文件夹" stays at the save place's
// right and the two buttons in the middle; it never grows in height nor shrinks below 380 × 250.
TEST(DownloadWindowLayoutTest, GrowsInWidthOnly) {
    DownloadWindow window(kNoSong, QString());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    struct Grown final {
        const char16_t* name;
        QRect at_580;
    };
    // Going from 380 to 580 wide, the edit boxes grow by the extra 200 (360→560, 256→456), 按钮1
    // shifts by 200 (280→480), and 按钮2 and 按钮3 shift by half of that, 100 (23→123, 202→302), so
    // they stay centred.
    const Grown grown[] = {
        {u"标签1", {4, 0, 92, 40}},      {u"编辑框1", {6, 38, 560, 34}},
        {u"标签2", {8, 80, 88, 32}},     {u"编辑框2", {8, 110, 456, 40}},
        {u"按钮1", {480, 110, 88, 40}},  {u"按钮2", {123, 167, 150, 40}},
        {u"按钮3", {302, 167, 150, 40}}, {u"进度条1", {23, 213, 529, 28}},
    };
    window.resize(580, 400);
    // This waits until the new width has taken effect; the requested 400 height is expected to be
    // refused.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.width() == 580; }));
    EXPECT_EQ(window.height(), 250);
    for (const Grown& g : grown) {
        SCOPED_TRACE(QString::fromUtf16(g.name).toStdString());
        EXPECT_EQ(window.findChild<QWidget*>(QString::fromUtf16(g.name))->geometry(), g.at_580);
    }

    window.resize(200, 100);
    // A request below the minimum must settle at exactly 380 × 250, and every control must then be
    // back at its starting place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.size() == QSize(380, 250); }));
    for (const ControlCase& c : kControls) {
        SCOPED_TRACE(QString::fromUtf16(c.name).toStdString());
        EXPECT_EQ(window.findChild<QWidget*>(QString::fromUtf16(c.name))->geometry(), c.place);
    }
}

TEST(DownloadWindowLayoutTest, SaveDialogSettings) {
    DownloadWindow window(kNoSong, QString());
    auto* dialog = window.findChild<QFileDialog*>(QStringLiteral("通用对话框1"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("保存文件到："));
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("*")});
    EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("mp3"));
    // Overwrite confirmation must stay on, so saving over an existing file asks first.
    EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
}

TEST(DownloadWindowLayoutTest, AddressBoxTakesNoFocusNorTyping) {
    DownloadWindow window(kNoSong, QString());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* address = window.findChild<QPlainTextEdit*>(QStringLiteral("编辑框1"));
    auto* save_place = window.findChild<QLineEdit*>(QStringLiteral("编辑框2"));
    ASSERT_TRUE(address && save_place);
    address->setPlainText(QStringLiteral("https://example.invalid/song.mp3"));

    address->setFocus();
    // setFocus must be refused. The click and keystrokes that follow check that neither mouse nor
    // keyboard changes text set from code.
    EXPECT_FALSE(address->hasFocus());
    QTest::mouseClick(address->viewport(), Qt::LeftButton);
    QTest::keyClicks(address, QStringLiteral("typed"));
    EXPECT_EQ(address->toPlainText(), QStringLiteral("https://example.invalid/song.mp3"));

    // For contrast, the save-place box takes focus and accepts typed text.
    save_place->setFocus();
    QTest::keyClicks(save_place, QStringLiteral("/tmp/a.mp3"));
    EXPECT_EQ(save_place->text(), QStringLiteral("/tmp/a.mp3"));
}

TEST(DownloadWindowLayoutTest, ExitClosesTheWindow) {
    DownloadWindow window(kNoSong, QString());
    // open() shows the window without blocking, so the click can run; 按钮3 must then hide the
    // window with a Rejected result.
    window.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("按钮3")), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Rejected);
}

} // namespace
} // namespace zorvik
