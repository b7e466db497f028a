// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/clipboard.h"

#include "codepage/codepage.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

// Each case goes out through from_qstring and set_clipboard_text, then is read back twice: as Qt's
// Unicode text and as a Text from clipboard_text. The cases include characters beyond GBK and a
// CRLF pair, and both reads must give them back unchanged.
TEST(Clipboard, TextGoesOutAsUnicodeAndComesBackAsText) {
    const struct {
        const char16_t* unicode;
    } cases[] = {{u"plain ascii"}, {u"中文，全角标点"}, {u"beyond GBK: 😀 𠀀"}, {u"line\r\nbreak"}};
    for (const auto& c : cases) {
        const QString unicode = QString::fromUtf16(c.unicode);
        const Text text = from_qstring(unicode);
        ASSERT_TRUE(set_clipboard_text(text));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), unicode);
        EXPECT_EQ(clipboard_text(), text);
    }
}

TEST(Clipboard, EmptyTextReplacesTheContent) {
    ASSERT_TRUE(set_clipboard_text("before"));
    // An empty text must still replace what is there, so "before" may not survive it.
    ASSERT_TRUE(set_clipboard_text(""));
    EXPECT_EQ(clipboard_text(), "");
}

TEST(Clipboard, TextPutThereByOthersIsConverted) {
    QGuiApplication::clipboard()->setText(QStringLiteral("一言"));
    EXPECT_EQ(clipboard_text(), from_qstring(QStringLiteral("一言")));
}

} // namespace
} // namespace zorvik
