// SPDX-License-Identifier: GPL-3.0-or-later
// No QApplication exists in this executable: the notice and the clipboard must refuse cleanly.
#include "codepage/codepage.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/timed_notice.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

// Both the one-argument and the fully argumented call report kNoticeCannotShow with no
// QApplication, and the window lookup for this process's own id gives null.
TEST(WithoutApplication, NoticeCannotBeShown) {
    EXPECT_EQ(timed_notice("x"), kNoticeCannotShow);
    EXPECT_EQ(timed_notice("x", 4, Text("t"), nullptr, 10), kNoticeCannotShow);
    EXPECT_EQ(find_process_window(QCoreApplication::applicationPid(), 50), nullptr);
}

// Installed with 7, the recorder makes timed_notice return 7 even here, and the one notice it logs
// has a null owner.
TEST(WithoutApplication, ObserverStillSeesTheNotice) {
    ScopedNoticeRecorder recorder(7);
    EXPECT_EQ(timed_notice("x"), 7);
    ASSERT_EQ(recorder.notices().size(), 1u);
    EXPECT_EQ(recorder.notices()[0].owner, nullptr);
}

// Setting fails and reading gives an empty text rather than an error.
TEST(WithoutApplication, NoClipboard) {
    EXPECT_FALSE(set_clipboard_text("abc"));
    EXPECT_EQ(clipboard_text(), "");
}

// A QCoreApplication alone still leaves both the notice and the clipboard refusing; argc and argv
// are locals because the application must not outlive them.
TEST(WithoutApplication, CoreApplicationIsNotEnough) {
    int argc = 1;
    char name[] = "without_application";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    EXPECT_EQ(timed_notice("x", std::nullopt, std::nullopt, std::nullopt, 10), kNoticeCannotShow);
    EXPECT_FALSE(set_clipboard_text("abc"));
}

} // namespace
} // namespace zorvik
