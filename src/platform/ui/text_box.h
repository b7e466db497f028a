// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's multi-line edit box.
//
// Qt lays out a paragraph as a whole, so one line of millions of characters (a cipher text)
// would freeze the window while Qt wraps it. The box shows such a line in rows instead:
// paragraphs of a few screen lines each, filled to the box's width and marked as continuing
// the line before them. Everything that reads the box (text(), a copy, a drag, select-all and
// copy) joins the rows again, so they exist only on screen; editing keys step over a row's
// edge as they step over a wrapped line's edge.

#include <QPlainTextEdit>
#include <QString>

#include <optional>

class QMimeData;

namespace zorvik {

class EventPump;

class TextBox final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TextBox(QWidget* parent = nullptr);

    // Lines longer than this many characters are shown in rows.
    static constexpr int kLongLine = 4096;

    // The text without the display rows; lines end in "\n". Unlike toPlainText(), characters
    // such as the no-break space stay what they are.
    QString text() const;
    // The same, processing events through `pump` every so often; nothing when the box was
    // destroyed meanwhile. Pumps events: the caller's widget may be gone when this returns.
    [[nodiscard]] std::optional<QString> read_text(EventPump& pump) const;

    // Replaces the whole text as one edit that Ctrl+Z undoes, and shows its start. With a
    // pump, a long text goes in piece by piece with events processed between the pieces, so
    // the window keeps painting; false when the box was destroyed meanwhile. Given a pump, it
    // pumps events: the caller's widget may be gone when this returns.
    [[nodiscard]] bool replace_text(const QString& text, EventPump* pump = nullptr);

Q_SIGNALS:
    // Ctrl+Enter: the user asks for the box's action (the cipher page encrypts or decrypts).
    void submit_requested();

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    QString text_between(int from, int to) const;
    // Backspace, Delete, Left and Right at a row's edge act on the character beyond it; true
    // when the key was handled so.
    bool step_over_row_edge(QKeyEvent* event);
    void use_font_without_kerning();
    // The width the box wraps its lines at, or 0 when it cannot tell (not shown yet).
    double line_width() const;
};

} // namespace zorvik
