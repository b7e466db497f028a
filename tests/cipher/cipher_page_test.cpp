// SPDX-License-Identifier: GPL-3.0-or-later
#include "cipher/cipher_page.h"

#include "codepage/codepage.h"
#include "platform/ui/text_box.h"
#include "platform/ui/timed_notice.h"

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

// Shows a real page and finds its boxes and buttons by object name. The helpers drive the page
// with mouse clicks and read the results right away, so each click must finish its work before it
// returns.
class CipherPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        page_.resize(359, 433);
        page_.show();
        // Focus and key events in the tests below need the window to be shown and exposed first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page_));
        plain_ = page_.findChild<TextBox*>(QStringLiteral("编辑框2"));
        cipher_ = page_.findChild<TextBox*>(QStringLiteral("编辑框3"));
        encrypt_ = page_.findChild<QPushButton*>(QStringLiteral("按钮3"));
        decrypt_ = page_.findChild<QPushButton*>(QStringLiteral("按钮4"));
        // Each name must match an object name the page itself sets; one missing child stops the
        // test here.
        ASSERT_TRUE(plain_ && cipher_ && encrypt_ && decrypt_);
    }

    QString encrypt(const QString& plain) {
        plain_->setPlainText(plain);
        QTest::mouseClick(encrypt_, Qt::LeftButton);
        return cipher_->text();
    }

    QString decrypt(const QString& cipher) {
        cipher_->setPlainText(cipher);
        QTest::mouseClick(decrypt_, Qt::LeftButton);
        return plain_->text();
    }

    CipherPage page_;
    TextBox* plain_ = nullptr;
    TextBox* cipher_ = nullptr;
    QPushButton* encrypt_ = nullptr;
    QPushButton* decrypt_ = nullptr;
};

// The expected texts follow lowering each byte by one, then base64. For example, a LF becomes CR
// LF, so a, CR, LF, b is 0x61 0x0D 0x0A 0x62, which lowers to 0x60 0x0C 0x09 0x61 and encodes as
// YAwJYQ==.
TEST_F(CipherPageTest, EncryptsAndDecryptsBack) {
    const struct {
        const char16_t* plain;
        const char* cipher;
    } cases[] = {
        {u"abc", "YGFi"},
        {u"ab", "YGE="},
        {u"a", "YA=="},
        {u"中文", "1c/Nww=="},
        // Code 1 becomes a zero byte inside the encoded data.
        {u"\x01", "AA=="},
        // Spaces are text like any other.
        {u"   ", "Hx8f"},
        // Line breaks are CR LF in the box's Text.
        {u"a\nb", "YAwJYQ=="},
        // Beyond GBK: four-byte GB18030 sequences, not "?".
        {u"😀", "kzj7NQ=="},
        {u"中😀𠀀x", "1c+TOPs1lDGBNXc="},
    };
    for (const auto& c : cases) {
        const QString plain = QString::fromUtf16(c.plain);
        EXPECT_EQ(encrypt(plain), QString::fromLatin1(c.cipher)) << plain.toStdString();
        // Emptied so the plain box's text after the decrypt can only come from the decrypt.
        plain_->clear();
        EXPECT_EQ(decrypt(QString::fromLatin1(c.cipher)), plain) << c.cipher;
    }
}

TEST_F(CipherPageTest, DecryptFollowsTheDecoderOnOddInput) {
    // YP9h decodes to 0x60 0xFF 0x61; raised by one that is 0x61 0x00 0x62, so the text stops
    // after the a.
    const struct {
        const char* cipher;
        const char16_t* plain;
    } cases[] = {
        // The missing fourth character counts as "A": a byte 0 that the raise turns into 1.
        {"YGE", u"ab\x01"},
        {"YGE=", u"ab"},
        // A decoded 0xFF becomes a zero byte: the text ends just before it.
        {"YP9h", u"a"},
        // Spaces only: nothing to decode, an empty text.
        {"    ", u""},
        // Several lines of cipher text: CR LF pairs are dropped before decoding.
        {"YGFi\nYGFi", u"abcabc"},
    };
    for (const auto& c : cases) {
        // The box is filled first so that a decrypt leaving it untouched fails, above all the one
        // with an empty result.
        plain_->setPlainText(QStringLiteral("old"));
        EXPECT_EQ(decrypt(QString::fromLatin1(c.cipher)), QString::fromUtf16(c.plain)) << c.cipher;
    }
}

TEST_F(CipherPageTest, EmptySourceBoxWarnsAndChangesNothing) {
    // Records each notice raised while it lives, so they can be counted and checked.
    ScopedNoticeRecorder recorder;
    plain_->clear();
    cipher_->setPlainText(QStringLiteral("keep"));
    QTest::mouseClick(encrypt_, Qt::LeftButton);
    EXPECT_EQ(cipher_->toPlainText(), QStringLiteral("keep"));
    EXPECT_EQ(plain_->toPlainText(), QString());

    cipher_->clear();
    plain_->setPlainText(QStringLiteral("keep too"));
    QTest::mouseClick(decrypt_, Qt::LeftButton);
    EXPECT_EQ(plain_->toPlainText(), QStringLiteral("keep too"));
    EXPECT_EQ(cipher_->toPlainText(), QString());

    // Exactly one notice per click on an empty source box.
    ASSERT_EQ(recorder.notices().size(), 2u);
    for (const NoticeRecord& notice : recorder.notices()) {
        EXPECT_EQ(notice.text, from_qstring(QStringLiteral("不可为空")));
        EXPECT_EQ(notice.title, from_qstring(QStringLiteral("警告：")));
        EXPECT_EQ(notice.timeout_ms, 1000);
        EXPECT_EQ(notice.style, 0);
        // Owner left out: the page's own window is found for it.
        EXPECT_EQ(notice.owner, &page_);
    }
}

TEST_F(CipherPageTest, ButtonsAreUsableAgainAfterADecode) {
    decrypt(QStringLiteral("YGFi"));
    EXPECT_TRUE(decrypt_->isEnabled());
    EXPECT_TRUE(encrypt_->isEnabled());
    // A large cipher text decodes in one click and leaves the button enabled.
    const QString big = QString(QStringLiteral("YGFi")).repeated(200000);
    decrypt(big);
    EXPECT_EQ(plain_->text(), QString(QStringLiteral("abc")).repeated(200000));
    EXPECT_TRUE(decrypt_->isEnabled());
    // Both boxes must be editable again after a large decode.
    EXPECT_FALSE(plain_->isReadOnly());
    EXPECT_FALSE(cipher_->isReadOnly());
}

TEST_F(CipherPageTest, BigTextsRoundTripExactly) {
    // Millions of characters on one line, and many lines: both come back as they were.
    QString one_line;
    QString lines;
    for (int i = 0; i < 60000; ++i) {
        one_line += QStringLiteral("人生若只如初见%1").arg(i);
        lines += QStringLiteral("第%1行\t何事秋风悲画扇\n").arg(i);
    }
    // Each text is encrypted, the plain box is emptied, and the text is then decrypted back into
    // it.
    for (const QString& text : {one_line, lines}) {
        ASSERT_TRUE(plain_->replace_text(text));
        QTest::mouseClick(encrypt_, Qt::LeftButton);
        const QString cipher = cipher_->text();
        EXPECT_FALSE(cipher.contains(u'\n'));
        // The cipher text is one padded block, with no line breaks inside it.
        EXPECT_EQ(cipher.size() % 4, 0);
        ASSERT_TRUE(plain_->replace_text(QString()));
        QTest::mouseClick(decrypt_, Qt::LeftButton);
        const QString back = plain_->text();
        // Compared with == inside EXPECT_TRUE so that a failure prints two sizes rather than
        // millions of characters.
        EXPECT_TRUE(back == text) << back.size() << " characters back of " << text.size();
    }
}

TEST_F(CipherPageTest, CtrlZBringsBackWhatAResultReplaced) {
    const struct {
        const char* what;
        const char16_t* source_text;
        bool encrypting;
    } cases[] = {
        {"encrypt", u"abc", true},
        // Not cipher text: the decoder's garbage replaces the upper box, and Ctrl+Z undoes it.
        {"decrypt of a text that is no cipher", u"这不是密文", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TextBox* source = c.encrypting ? plain_ : cipher_;
        TextBox* target = c.encrypting ? cipher_ : plain_;
        ASSERT_TRUE(source->replace_text(QString::fromUtf16(c.source_text)));
        ASSERT_TRUE(target->replace_text(QString()));
        target->setFocus();
        // Typing by hand leaves an undo step that the result then replaces.
        QTest::keyClicks(target, QStringLiteral("typed by hand"));
        QTest::mouseClick(c.encrypting ? encrypt_ : decrypt_, Qt::LeftButton);
        ASSERT_NE(target->text(), QStringLiteral("typed by hand"));

        target->setFocus();
        // A single Ctrl+Z must restore the typed text, so putting in a result has to count as one
        // undoable step.
        QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(target->text(), QStringLiteral("typed by hand"));
        // Redo brings the result back.
        QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_NE(target->text(), QStringLiteral("typed by hand"));
    }
}

TEST_F(CipherPageTest, CtrlEnterInABoxRunsItsButton) {
    plain_->setFocus();
    QTest::keyClicks(plain_, QStringLiteral("abc"));
    // Ctrl+Return runs the box's own button, while the text and the focus stay in the box.
    QTest::keyClick(plain_, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(cipher_->text(), QStringLiteral("YGFi"));
    EXPECT_EQ(plain_->text(), QStringLiteral("abc"));
    EXPECT_TRUE(plain_->hasFocus());

    ASSERT_TRUE(cipher_->replace_text(QStringLiteral("YGE=")));
    cipher_->setFocus();
    // Keypad Enter with Ctrl works too: YGE= becomes ab.
    QTest::keyClick(cipher_, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(plain_->text(), QStringLiteral("ab"));
    EXPECT_EQ(cipher_->text(), QStringLiteral("YGE="));
}

TEST_F(CipherPageTest, TabWalksBoxesAndButtonsAndReturnPressesAButton) {
    plain_->setFocus();
    QTest::keyClicks(plain_, QStringLiteral("a"));
    // Plain Tab inserts a tab into the text, so Ctrl+Tab is what moves focus out of a box.
    QTest::keyClick(plain_, Qt::Key_Tab);
    EXPECT_EQ(plain_->text(), QStringLiteral("a\t")); // a tab is text here
    QTest::keyClick(plain_, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(encrypt_->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(decrypt_->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(cipher_->hasFocus());
    QTest::keyClick(cipher_, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(decrypt_->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(encrypt_->hasFocus());

    QTest::keyClick(encrypt_, Qt::Key_Return);
    // The plain box holds a then a tab: 0x61 0x09 lowers to 0x60 0x08, which encodes as YAg=.
    EXPECT_EQ(cipher_->text(), QStringLiteral("YAg="));
    ASSERT_TRUE(cipher_->replace_text(QStringLiteral("YGFi")));
    decrypt_->setFocus();
    // Keypad Enter on a focused button presses it, just as Return does.
    QTest::keyClick(decrypt_, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(plain_->text(), QStringLiteral("abc"));
}

TEST_F(CipherPageTest, BoxesAreNamedAfterTheirLabels) {
    // The names come from the labels shown beside the boxes.
    EXPECT_EQ(plain_->accessibleName(), QStringLiteral("未加密的数据"));
    EXPECT_EQ(cipher_->accessibleName(), QStringLiteral("解密后的数据"));
    // What a screen reader asks for.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(cipher_)->text(QAccessible::Name),
              QStringLiteral("解密后的数据"));
}

} // namespace
} // namespace zorvik
