// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/text_box.h"

#include "platform/event_pump.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zorvik {

namespace {

// Marks a paragraph that continues the line of the one before it: a display row.
constexpr int kContinuesLine = QTextFormat::UserProperty + 1;

// A row ends at the first screen line's end after this many characters: paragraphs of a few
// hundred characters keep both the layout (Qt lays out only the visible ones) and the
// document's paragraph count (which grows costly past some ten thousands) small.
constexpr qsizetype kRowChars = 256;

// Events are processed after about this many characters written or read.
constexpr qsizetype kPieceChars = qsizetype(1) << 18;

bool continues_line(const QTextBlock& block) {
    return block.isValid() && block.blockFormat().boolProperty(kContinuesLine);
}

// The character at `i` and its surrogate partner, if any; never split between rows.
qsizetype unit_length(QStringView s, qsizetype i) {
    return s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate() ? 2 : 1;
}

// Where the rows of one long line end, so that each row fills whole screen lines of the box
// as its wrapping (anywhere, at the box's width) fills them and no row ends in a short line.
class RowPlanner final {
public:
    // `width` <= 0: the box is not laid out; rows then hold kRowChars characters each.
    RowPlanner(const QFont& font, double width, double tab_distance)
        : metrics_(font), width_(width), tab_(tab_distance > 0 ? tab_distance : 80) {}

    // The end of the row of `line` that starts at `from` (a screen line's start); planned row
    // by row, so a writer can let the window paint between rows of a line of millions.
    qsizetype row_end(QStringView line, qsizetype from) {
        double x = 0;
        for (qsizetype i = from; i < line.size();) {
            const qsizetype n = unit_length(line, i);
            const QChar c = line[i];
            if (c.isMark()) { // stays with the character it marks
                i += n;
                continue;
            }
            if (c == QChar::LineSeparator) { // ends its screen line
                i += n;
                if (i - from >= kRowChars) {
                    return i;
                }
                x = 0;
                continue;
            }
            double advance = c == u'\t' ? tab_ - std::fmod(x, tab_) : advance_of(line, i, n);
            // Qt keeps a glyph's ink inside the line too: one that overhangs its advance on
            // the right needs that much more room.
            const double overhang = c == u'\t' ? 0 : overhang_of(line, i, n);
            const bool line_full =
                width_ > 0 ? x > 0 && x + advance + overhang > width_ : i - from >= kRowChars;
            if (line_full) {
                if (i - from >= kRowChars) {
                    return i;
                }
                x = 0;
                advance = c == u'\t' ? tab_ : advance;
            }
            x += advance;
            i += n;
        }
        return line.size();
    }

private:
    double advance_of(QStringView line, qsizetype i, qsizetype n) {
        if (n == 2) {
            return metrics_.horizontalAdvance(line.mid(i, 2).toString());
        }
        float& cached = advances_[line[i].unicode()];
        if (cached < 0) {
            cached = static_cast<float>(metrics_.horizontalAdvance(line[i]));
        }
        return cached;
    }

    double overhang_of(QStringView line, qsizetype i, qsizetype n) {
        if (n == 2) {
            return 0;
        }
        float& cached = overhangs_[line[i].unicode()];
        if (cached < 0) {
            cached = static_cast<float>(std::max(0.0, -metrics_.rightBearing(line[i])));
        }
        return cached;
    }

    QFontMetricsF metrics_;
    double width_;
    double tab_;
    // Looked up once per character of the Basic Multilingual Plane.
    std::vector<float> advances_ = std::vector<float>(0x10000, -1.0f);
    std::vector<float> overhangs_ = std::vector<float>(0x10000, -1.0f);
};

// Writes lines and rows through one cursor, giving each paragraph break the right mark, and
// joins consecutive pieces of the same kind into one insertion (Qt gives every paragraph an
// insertion makes the format of the paragraph it started in).
class RowWriter final {
public:
    explicit RowWriter(QTextCursor& cursor) : cursor_(cursor) {
        hard_ = cursor.blockFormat();
        hard_.clearProperty(kContinuesLine);
        cursor.setBlockFormat(hard_);
        soft_ = hard_;
        soft_.setProperty(kContinuesLine, true);
    }

    void text(QStringView piece) { batch_ += piece; }

    void paragraph_break(bool continues) {
        if (continues == in_row_) {
            batch_ += u'\n';
            return;
        }
        flush();
        cursor_.insertBlock(continues ? soft_ : hard_);
        in_row_ = continues;
    }

    // Characters waiting to be written.
    qsizetype pending() const { return batch_.size(); }

    void flush() {
        if (!batch_.isEmpty()) {
            cursor_.insertText(batch_);
            batch_.clear();
        }
    }

private:
    QTextCursor& cursor_;
    QTextBlockFormat hard_;
    QTextBlockFormat soft_;
    bool in_row_ = false;
    QString batch_;
};

// The end of the line starting at `from` and the start of the next one. Line breaks are the
// ones Qt makes paragraphs of: LF, CR LF, a lone CR and the paragraph separator.
std::pair<qsizetype, qsizetype> line_at(QStringView text, qsizetype from) {
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\n' || c == QChar::ParagraphSeparator) {
            return {i, i + 1};
        }
        if (c == u'\r') {
            return {i, i + 1 < text.size() && text[i + 1] == u'\n' ? i + 2 : i + 1};
        }
    }
    return {text.size(), -1};
}

// Appends the text of [from, to) without the display rows; U+2028 (Shift+Enter) is a line
// break like any other. With a pump, processes events every so often; false when `alive`
// went away meanwhile.
bool append_text(const QTextDocument& document, int from, int to, QString& out, EventPump* pump,
                 const QPointer<const QObject>& alive) {
    const QTextBlock first = document.findBlock(from);
    qsizetype since_pump = 0;
    for (QTextBlock block = first; block.isValid() && block.position() <= to;
         block = block.next()) {
        if (block != first && !continues_line(block)) {
            out += u'\n';
        }
        const int start = std::max(from, block.position()) - block.position();
        const int end = std::min(to, block.position() + block.length() - 1) - block.position();
        if (end > start) {
            const qsizetype at = out.size();
            out += QStringView(block.text()).mid(start, end - start);
            std::replace(out.begin() + at, out.end(), QChar(QChar::LineSeparator), QChar(u'\n'));
        }
        since_pump += std::max(end - start, 0) + 1;
        if (pump != nullptr && since_pump >= kPieceChars) {
            since_pump = 0;
            pump->pump_if_due();
            if (alive == nullptr) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

TextBox::TextBox(QWidget* parent) : QPlainTextEdit(parent) {
    use_font_without_kerning();
}

void TextBox::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        use_font_without_kerning();
    }
}

void TextBox::use_font_without_kerning() {
    // Rows are planned from each character's own advance; with kerning, Qt would fit a few
    // pairs more or less on a line than planned and the row would end in a short line.
    if (font().kerning()) {
        QFont unkerned = font();
        unkerned.setKerning(false);
        setFont(unkerned);
    }
}

QString TextBox::text() const {
    return text_between(0, document()->characterCount() - 1);
}

std::optional<QString> TextBox::read_text(EventPump& pump) const {
    QString out;
    out.reserve(document()->characterCount());
    const QPointer<const QObject> alive(this);
    if (!append_text(*document(), 0, document()->characterCount() - 1, out, &pump, alive)) {
        return std::nullopt;
    }
    return out;
}

QString TextBox::text_between(int from, int to) const {
    QString out;
    append_text(*document(), from, to, out, nullptr, nullptr);
    return out;
}

bool TextBox::replace_text(const QString& text, EventPump* pump) {
    const QPointer<TextBox> alive(this);
    RowPlanner planner(font(), line_width(), document()->defaultTextOption().tabStopDistance());
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    RowWriter writer(cursor);
    qsizetype written = 0;

    // Ends the edit, lets the window paint, and carries on in the same undo step.
    auto breathe = [&] {
        writer.flush();
        if (pump == nullptr || written < kPieceChars) {
            return true;
        }
        written = 0;
        cursor.endEditBlock();
        pump->pump_if_due();
        if (alive == nullptr) {
            return false;
        }
        cursor.joinPreviousEditBlock();
        return true;
    };

    const QStringView all(text);
    for (qsizetype from = 0; from >= 0;) {
        const auto [end, next] = line_at(all, from);
        const QStringView line = all.mid(from, end - from);
        if (from > 0) {
            writer.paragraph_break(false);
        }
        if (line.size() <= kLongLine) {
            writer.text(line);
            written += line.size();
        } else {
            for (qsizetype row_start = 0; row_start < line.size();) {
                const qsizetype row_end = planner.row_end(line, row_start);
                if (row_start > 0) {
                    writer.paragraph_break(true);
                }
                writer.text(line.mid(row_start, row_end - row_start));
                written += row_end - row_start;
                row_start = row_end;
                if (writer.pending() >= kPieceChars && !breathe()) {
                    return false;
                }
            }
        }
        if (writer.pending() >= kPieceChars && !breathe()) {
            return false;
        }
        from = next;
    }
    writer.flush();
    cursor.endEditBlock();
    // Show the start, as a freshly loaded text does.
    setTextCursor(QTextCursor(document()));
    verticalScrollBar()->setValue(0);
    return true;
}

double TextBox::line_width() const {
    if (!isVisible() || lineWrapMode() != QPlainTextEdit::WidgetWidth) {
        return 0;
    }
    return viewport()->width() - 2 * document()->documentMargin();
}

void TextBox::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && modifiers == Qt::ControlModifier) {
        event->accept();
        Q_EMIT submit_requested();
        return;
    }
    // Tab types a tab (texts may hold tabs); Ctrl+Tab leaves the box, Ctrl+Shift+Tab goes back.
    if (event->key() == Qt::Key_Tab && modifiers == Qt::ControlModifier) {
        QWidget::focusNextPrevChild(true);
        return;
    }
    if (event->key() == Qt::Key_Backtab && (modifiers & Qt::ControlModifier)) {
        QWidget::focusNextPrevChild(false);
        return;
    }
    if (!isReadOnly()) {
        if (enter && modifiers == Qt::NoModifier) {
            // A new paragraph started inside a row is a line break of the user's, not a row.
            QTextCursor cursor = textCursor();
            QTextBlockFormat format = cursor.blockFormat();
            format.clearProperty(kContinuesLine);
            cursor.beginEditBlock();
            cursor.removeSelectedText();
            cursor.insertBlock(format);
            cursor.endEditBlock();
            setTextCursor(cursor);
            ensureCursorVisible();
            return;
        }
        if (step_over_row_edge(event)) {
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

bool TextBox::focusNextPrevChild(bool next) {
    // Shift+Tab types nothing, so it may leave the box backwards.
    return next ? QPlainTextEdit::focusNextPrevChild(true) : QWidget::focusNextPrevChild(false);
}

bool TextBox::step_over_row_edge(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    QTextCursor cursor = textCursor();
    const QTextBlock block = cursor.block();
    const bool at_row_start = cursor.atBlockStart() && continues_line(block);
    const bool at_row_end = cursor.atBlockEnd() && continues_line(block.next());
    if (!at_row_start && !at_row_end) {
        return false;
    }
    const QTextCursor::MoveMode mode =
        modifiers == Qt::ShiftModifier ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
    const bool plain = modifiers == Qt::NoModifier && !cursor.hasSelection();
    const bool movable = modifiers == Qt::ShiftModifier || plain;
    switch (event->key()) {
    case Qt::Key_Backspace:
        if (!plain || !at_row_start) {
            return false;
        }
        cursor.beginEditBlock();
        cursor.deletePreviousChar(); // the row edge
        cursor.deletePreviousChar();
        cursor.endEditBlock();
        break;
    case Qt::Key_Delete:
        if (!plain || !at_row_end) {
            return false;
        }
        cursor.beginEditBlock();
        cursor.deleteChar(); // the row edge
        cursor.deleteChar();
        cursor.endEditBlock();
        break;
    case Qt::Key_Left:
        if (!movable || !at_row_start) {
            return false;
        }
        cursor.movePosition(QTextCursor::PreviousCharacter, mode, 2);
        break;
    case Qt::Key_Right:
        if (!movable || !at_row_end) {
            return false;
        }
        cursor.movePosition(QTextCursor::NextCharacter, mode, 2);
        break;
    default:
        return false;
    }
    setTextCursor(cursor);
    ensureCursorVisible();
    return true;
}

QMimeData* TextBox::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData;
    data->setText(text_between(cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

} // namespace zorvik
