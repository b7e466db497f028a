// SPDX-License-Identifier: GPL-3.0-or-later
// The download window over the main window: while it is open, the main window takes no clicks.

#include "app/main_window.h"
#include "music/download_window.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

// The test needs no song: empty pending values, no save folder.
const DownloadState kNoSong;

// Clicks go through the window system, where modality is enforced.
void click_through_window(QWidget* target) {
    QWidget* top = target->window();
    const QPoint at = target->mapTo(top, target->rect().center());
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
}

TEST(DownloadWindowModalityTest, MainWindowTakesNoClicksWhileItIsOpen) {
    MainWindow main_window(Endpoints{QStringLiteral("https://127.0.0.1:1/music"),
                                     QStringLiteral("https://127.0.0.1:1/?"),
                                     QStringLiteral("https://127.0.0.1:1/?")});
    main_window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main_window));
    auto* plain = main_window.findChild<QPlainTextEdit*>(QStringLiteral("编辑框2"));
    auto* cipher = main_window.findChild<QPlainTextEdit*>(QStringLiteral("编辑框3"));
    auto* encrypt = main_window.findChild<QPushButton*>(QStringLiteral("按钮3"));
    plain->setPlainText(QStringLiteral("abc"));

    DownloadWindow download(kNoSong, QString(), &main_window);
    download.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&download));
    click_through_window(encrypt);
    EXPECT_EQ(cipher->toPlainText(), QString());

    QTest::mouseClick(download.findChild<QPushButton*>(QStringLiteral("按钮3")), Qt::LeftButton);
    EXPECT_FALSE(download.isVisible());
    click_through_window(encrypt);
    EXPECT_EQ(cipher->toPlainText(), QStringLiteral("YGFi"));
}

} // namespace
} // namespace zorvik
