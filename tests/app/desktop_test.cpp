// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as a desktop program: where the keyboard focus goes, its icon, the version
// on the about page, the banner at a scale factor of 2, and names for screen readers.
#include "app/main_window.h"

#include "platform/ui/tab_control.h"
#include "platform/ui/widgets.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

const Endpoints kLocalEndpoints{QStringLiteral("https://127.0.0.1:1/music"),
                                QStringLiteral("https://127.0.0.1:1/?"),
                                QStringLiteral("https://127.0.0.1:2/?")};

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
        tabs_ = window_.findChild<TabControl*>(QStringLiteral("高级选择夹1"));
        ASSERT_NE(tabs_, nullptr);
    }

    QWidget* control(const char16_t* name) const {
        return window_.findChild<QWidget*>(QString::fromUtf16(name));
    }

    MainWindow window_{kLocalEndpoints};
    TabControl* tabs_ = nullptr;
};

TEST_F(DesktopTest, EachPageFocusesItsFirstInput) {
    // At start, typing goes straight into the cipher page's upper box.
    EXPECT_EQ(QApplication::focusWidget(), control(u"编辑框2"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
    EXPECT_EQ(qobject_cast<QPlainTextEdit*>(control(u"编辑框2"))->toPlainText(),
              QStringLiteral("abc"));

    const struct {
        int page;
        const char16_t* input;
    } cases[] = {{1, u"编辑框4"}, {2, u"单选框10"}, {0, u"编辑框2"}};
    for (const auto& c : cases) {
        tabs_->set_current_index(c.page);
        EXPECT_EQ(QApplication::focusWidget(), control(c.input)) << c.page;
    }
    // Ctrl+PageDown from a box goes to the next page and into its input.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(tabs_->current_index(), 1);
    EXPECT_EQ(QApplication::focusWidget(), control(u"编辑框4"));
}

TEST_F(DesktopTest, WindowCarriesTheProgramsIcon) {
    const QIcon icon = window_.windowIcon();
    ASSERT_FALSE(icon.isNull());
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
    }
}

TEST_F(DesktopTest, AboutPageShowsTheVersionUnderTheBanner) {
    auto* version = window_.findChild<QLabel*>(QStringLiteral("透明标签9"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), QStringLiteral("版本 " ZORVIK_VERSION));
    EXPECT_GT(version->geometry().top(), control(u"图片框1")->geometry().bottom());
    EXPECT_TRUE(caption_fits(*version));
}

TEST_F(DesktopTest, BannerStaysSharpAtScaleTwo) {
    auto* banner = qobject_cast<PictureBox*>(control(u"图片框1"));
    ASSERT_NE(banner, nullptr);
    tabs_->set_current_index(3);
    // This test runs at a scale factor of 2 (see CMakeLists.txt).
    ASSERT_EQ(banner->devicePixelRatioF(), 2.0);
    const QImage drawn = banner->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage sharp =
        QImage(QStringLiteral(":/banner@2x.png")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(sharp.size(), QSize(680, 112));
    ASSERT_EQ(drawn.size(), sharp.size());
    EXPECT_TRUE(drawn == sharp) << "the 2x image, pixel for pixel, not the 1x one scaled up";
    EXPECT_EQ(banner->picture(1).size(), QSize(340, 56));
}

TEST_F(DesktopTest, InputsOfTheCipherAndQuotePagesHaveNames) {
    // The music page names its own inputs.
    QList<QWidget*> inputs;
    for (int page : {0, 2}) {
        for (QWidget* w : tabs_->page(page)->findChildren<QWidget*>()) {
            if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
                qobject_cast<QLineEdit*>(w) || w->inherits("QGroupBox")) {
                inputs << w;
            }
        }
    }
    inputs << tabs_->tab_bar();
    ASSERT_GT(inputs.size(), 20);
    for (QWidget* input : inputs) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(input);
        ASSERT_NE(accessible, nullptr);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty())
            << input->objectName().toStdString();
    }
}

} // namespace
} // namespace zorvik
