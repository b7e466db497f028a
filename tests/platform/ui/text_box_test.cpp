// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/text_box.h"

#include "platform/event_pump.h"
#include "platform/ui/widgets.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace zorvik {
namespace {

// Builds the same n characters on every run from a linear congruential generator seeded with
// 12345, taking bits 16 to 21 of each state as an index into the 64 characters. The result has no
// spaces or breaks, so it is one unbroken line with nowhere natural to wrap.
QString base64_like(qsizetype n) {
    static const char16_t alphabet[] =
        u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QString s(n, Qt::Uninitialized);
    quint32 x = 12345;
    for (qsizetype i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = QChar(alphabet[(x >> 16) % 64]);
    }
    return s;
}

// Appends whole copies of piece until the size in UTF-16 units reaches at_least. It may overshoot
// by less than one piece, and it never cuts a surrogate pair or a combining sequence in half.
QString repeated(const char16_t* piece, qsizetype at_least) {
    QString s;
    while (s.size() < at_least) {
        s += QString::fromUtf16(piece);
    }
    return s;
}

class TextBoxTest : public ::testing::Test {
protected:
    // The box and a button after it sit on a shown parent with the focus in the box, so key clicks
    // reach it and Ctrl+Tab has a next control to go to.
    void SetUp() override {
        parent_.resize(400, 300);
        box_ = add_text_box(&parent_, QStringLiteral("编辑框9"), QRect(31, 85, 295, 108), 16);
        next_ = add_button(&parent_, QStringLiteral("按钮9"), QStringLiteral("下一个"),
                           QRect(31, 200, 88, 32), 19);
        parent_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent_));
        box_->setFocus();
    }

    // The block that holds row `n` (0-based) of the box.
    QTextBlock row(int n) const { return box_->document()->findBlockByNumber(n); }

    // Puts the cursor at `offset` in row `n`.
    void put_cursor(int n, int offset) {
        QTextCursor cursor(row(n));
        // Document positions count one separator after each block, so the row's start position
        // plus offset lands inside that row.
        cursor.setPosition(row(n).position() + offset);
        box_->setTextCursor(cursor);
    }

    QWidget parent_;
    TextBox* box_ = nullptr;
    QPushButton* next_ = nullptr;
};

TEST_F(TextBoxTest, LongLinesShowInRowsAndReadBackWhole) {
    const struct {
        const char* what;
        QString text;
        QString read_back; // null: the text itself
    } cases[] = {
        {"cipher text", base64_like(100000), {}},
        {"Chinese", repeated(u"人生若只如初见，何事秋风悲画扇。", 30000), {}},
        {"short and long lines",
         QStringLiteral("first\n") + base64_like(20000) + QStringLiteral("\n\nlast"),
         {}},
        {"tabs", repeated(u"a\tbc\t\td", 20000), {}},
        {"beyond the BMP", repeated(u"x😀𠀀", 20000), {}},
        {"combining marks", repeated(u"e\u0301a\u0300", 20000), {}},
        {"no-break spaces stay", repeated(u"a\u00a0b", 20000), {}},
        {"line breaks of every kind", QStringLiteral("a\r\nb\rc\u2029d"),
         QStringLiteral("a\nb\nc\nd")},
        {"Shift+Enter breaks", repeated(u"abc\u2028", 20000),
         repeated(u"abc\u2028", 20000).replace(QChar::LineSeparator, u'\n')},
        {"empty", QString(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A null read_back means the text itself must come back. Every kind of line break,
        // including the line separator typed by Shift+Enter, reads back as a plain newline.
        ASSERT_TRUE(box_->replace_text(c.text));
        EXPECT_EQ(box_->text(), c.read_back.isNull() ? c.text : c.read_back);
        if (c.text.size() > TextBox::kLongLine) {
            // A line longer than TextBox::kLongLine is held as many blocks. For example, 100000
            // characters must give more than 100 blocks, while text() still joins them into the
            // one line.
            EXPECT_GT(box_->document()->blockCount(), c.text.size() / 1000);
        }
    }
}

TEST_F(TextBoxTest, RowsFillWholeScreenLines) {
    // A row that ended in a short screen line would show as a ragged gap in the text.
    const QString texts[] = {base64_like(60000), repeated(u"人生若只如初见，何事秋风。", 30000),
                             repeated(u"Hello, 世界 — 123 ", 30000)};
    for (const QString& text : texts) {
        ASSERT_TRUE(box_->replace_text(text));
        // This is the width a screen line can fill: the viewport less the document margin on both
        // sides.
        const double width = box_->viewport()->width() - 2 * box_->document()->documentMargin();
        const QFontMetricsF metrics(box_->font());
        int rows_checked = 0;
        // The loop stops before the last block, since the check needs the first character of the
        // row after.
        for (QTextBlock block = row(0); block.next().isValid(); block = block.next()) {
            // Asking for the bounding rect lays the block out, so block.layout() has its lines
            // when it is read below.
            box_->document()->documentLayout()->blockBoundingRect(block);
            const QTextLayout* layout = block.layout();
            ASSERT_GT(layout->lineCount(), 0);
            const QTextLine last = layout->lineAt(layout->lineCount() - 1);
            const QChar next = block.next().text().at(0);
            // Qt keeps a glyph's right overhang inside the line as well.
            const double overhang = std::max(0.0, -metrics.rightBearing(next));
            // The row's last screen line plus the next row's first character, with any overhang,
            // must be wider than the line. That character would not have fit, so the row ended
            // where wrapping would have broken it anyway.
            EXPECT_GT(last.naturalTextWidth() + metrics.horizontalAdvance(next) + overhang, width)
                << "row " << block.blockNumber() << " ends short";
            ++rows_checked;
        }
        EXPECT_GT(rows_checked, 100);
    }
}

TEST_F(TextBoxTest, CopiesAndSelectAllGiveTheLineWithoutRows) {
    const QString text = QStringLiteral("head\n") + base64_like(30000) + QStringLiteral("\ntail");
    ASSERT_TRUE(box_->replace_text(text));
    box_->selectAll();
    box_->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), text);

    // A selection from inside one row to inside a later one.
    QTextCursor cursor(box_->document());
    cursor.setPosition(row(1).position() + 10);
    cursor.setPosition(row(4).position() + 3, QTextCursor::KeepAnchor);
    box_->setTextCursor(cursor);
    box_->copy();
    // In the document "head" is block 0 of length 5, and in the text "head\n" is also 5
    // characters, so row 1 begins at text offset 5.
    const qsizetype from = 5 + 10;
    // Rows inside the long line have no character between them in the text, so each full row adds
    // length() - 1, the block separator left out.
    const qsizetype to = 5 + row(1).length() - 1 + row(2).length() - 1 + row(3).length() - 1 + 3;
    EXPECT_EQ(QApplication::clipboard()->text(), text.mid(from, to - from));
}

// Hand-typed text, then a 3000000-character replacement that runs the event pump between pieces,
// then a short one. Each undo must remove one whole replacement, even though events ran during the
// first.
TEST_F(TextBoxTest, ReplacingIsOneUndoableEdit) {
    QTest::keyClicks(box_, QStringLiteral("typed by hand"));
    const QString big = base64_like(3'000'000);
    EventPump pump(std::chrono::milliseconds(0)); // pump at every piece
    ASSERT_TRUE(box_->replace_text(big, &pump));
    EXPECT_EQ(box_->text(), big);
    ASSERT_TRUE(box_->replace_text(QStringLiteral("second")));

    box_->undo();
    EXPECT_EQ(box_->text(), big);
    box_->undo();
    EXPECT_EQ(box_->text(), QStringLiteral("typed by hand"));
    box_->redo();
    EXPECT_EQ(box_->text(), big);
}

TEST_F(TextBoxTest, KeysAtARowEdgeActOnTheCharacterBeyondIt) {
    const QString text = base64_like(20000);
    const struct {
        const char* what;
        int row;
        bool at_end; // of the row, else at its start
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* type_after; // typed once the key is handled
    } cases[] = {
        {"Backspace at a row's start", 1, false, Qt::Key_Backspace, Qt::NoModifier, ""},
        {"Delete at a row's end", 0, true, Qt::Key_Delete, Qt::NoModifier, ""},
        {"Left at a row's start", 1, false, Qt::Key_Left, Qt::NoModifier, "X"},
        {"Right at a row's end", 0, true, Qt::Key_Right, Qt::NoModifier, "X"},
        {"Enter inside a row", 1, false, Qt::Key_Return, Qt::NoModifier, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(box_->replace_text(text));
        // The rows before this one all belong to one unbroken line, so the c.row separators before
        // it are subtracted to turn a document position into a text offset.
        const qsizetype row_start = row(c.row).position() - c.row; // in the text
        const qsizetype at = c.at_end ? row_start + row(c.row).length() - 1 : row_start;
        put_cursor(c.row, c.at_end ? row(c.row).length() - 1 : 0);
        QTest::keyClick(box_, c.key, c.modifiers);
        QTest::keyClicks(box_, QString::fromLatin1(c.type_after));

        QString expected = text;
        // At a row edge, Backspace removes the previous row's last character and Delete the next
        // row's first. Left and Right step across the edge before X is typed. Return, the default,
        // puts a real line break at the cursor.
        switch (c.key) {
        case Qt::Key_Backspace:
            expected.remove(at - 1, 1);
            break;
        case Qt::Key_Delete:
            expected.remove(at, 1);
            break;
        case Qt::Key_Left:
            expected.insert(at - 1, u'X');
            break;
        case Qt::Key_Right:
            expected.insert(at + 1, u'X');
            break;
        default:
            expected.insert(at, u'\n');
        }
        EXPECT_EQ(box_->text(), expected);
    }
}

TEST_F(TextBoxTest, PastedLinesStayLinesInsideARow) {
    const QString text = base64_like(20000);
    ASSERT_TRUE(box_->replace_text(text));
    put_cursor(2, 5);
    // Row 2's text offset is its document position less the two row separators before it. The
    // pasted newline must stay a real line break in the text.
    const qsizetype at = row(2).position() - 2 + 5;
    QApplication::clipboard()->setText(QStringLiteral("one\ntwo"));
    box_->paste();
    EXPECT_EQ(box_->text(), QString(text).insert(at, QStringLiteral("one\ntwo")));
}

TEST_F(TextBoxTest, EnterTabAndFocusKeys) {
    QSignalSpy submitted(box_, &TextBox::submit_requested);
    QTest::keyClicks(box_, QStringLiteral("a"));
    QTest::keyClick(box_, Qt::Key_Tab);
    // Ctrl+Return and keypad Ctrl+Enter each ask for a submit, giving two, while plain Tab types a
    // tab into the text.
    QTest::keyClick(box_, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(box_, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(submitted.count(), 2);
    // Tab types a tab; Ctrl+Enter types nothing.
    EXPECT_EQ(box_->text(), QStringLiteral("a\t"));
    EXPECT_TRUE(box_->hasFocus());

    // Ctrl+Tab and Shift+Backtab move the focus out of the box and type nothing.
    QTest::keyClick(box_, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(next_->hasFocus());
    box_->setFocus();
    QTest::keyClick(box_, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_FALSE(box_->hasFocus());
    EXPECT_EQ(box_->text(), QStringLiteral("a\t"));
}

TEST_F(TextBoxTest, ABoxDestroyedWhileWritingStopsTheWrite) {
    EventPump pump(std::chrono::milliseconds(0));
    // The zero-delay timer fires while the pump runs between written pieces. The write then has to
    // notice the deleted box and report failure.
    QTimer::singleShot(0, box_, [this] { delete box_; });
    EXPECT_FALSE(box_->replace_text(base64_like(2'000'000), &pump));
    EXPECT_EQ(parent_.findChild<TextBox*>(), nullptr);
}

} // namespace
} // namespace zorvik
