// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small building blocks shared by the pages: the program's font, controls made at a fixed place
// with their control name, a radio button whose caption wraps, and the Text boundary of the
// edit boxes.

#include "platform/ui/text_box.h"
#include "text/text.h"

#include <QPixmap>
#include <QPointer>
#include <QRadioButton>
#include <QRect>
#include <QString>

#include <optional>

class QFont;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPaintEvent;
class QPlainTextEdit;
class QPushButton;

namespace zorvik {

class EventPump;

// The program's face list at a character height in pixels, regular weight.
QFont ui_font(int pixel_size);

// A radio button whose caption wraps inside its box instead of running past it, and which
// takes a click anywhere in its box. The indicator and the caption are centred vertically.
class WrappingRadioButton final : public QRadioButton {
    Q_OBJECT
public:
    explicit WrappingRadioButton(const QString& caption, QWidget* parent = nullptr);

    // Where the caption is drawn, in the button's coordinates.
    QRect caption_rect() const;
    // Whether the wrapped caption fits in caption_rect() with the current font.
    bool caption_fits() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

// A picture that stays sharp at any scale factor: drawn from the variant of its image made for
// the screen's pixel ratio ("name@2x.png" beside "name.png" is picked up by itself). The
// image is read when it is first drawn, in the format its name says: a page never shown reads
// nothing, and no image plugin is loaded to find the format out.
// Screen readers find it as an image; its accessible name says what it shows.
class PictureBox final : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(const QString& image_file, QWidget* parent = nullptr);

    // What is drawn at `device_pixel_ratio`; null when the image could not be read.
    QPixmap picture(qreal device_pixel_ratio) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The image at its own size: the sharper variant for ratios above 1 when there is one.
    const QPixmap& variant(bool sharper) const;

    QString image_file_;
    QString sharper_file_; // empty when there is none
    mutable QPixmap image_;
    mutable QPixmap sharper_image_;
};

// Controls made as children of `parent` at `place` (the parent's coordinates), named `name`
// and using ui_font(font_pixels). The parent owns them. Return or Enter presses a focused
// button. Tab stops at one radio button of each group of siblings: the checked one (the first
// enabled one while none is checked); the arrow keys move within the group.
QLabel* add_label(QWidget* parent, const QString& name, const QString& caption, const QRect& place,
                  int font_pixels);
QPushButton* add_button(QWidget* parent, const QString& name, const QString& caption,
                        const QRect& place, int font_pixels);
PictureBox* add_picture_box(QWidget* parent, const QString& name, const QString& image_file,
                            const QRect& place);
WrappingRadioButton* add_radio_button(QWidget* parent, const QString& name, const QString& caption,
                                      const QRect& place, int font_pixels);
QGroupBox* add_group_box(QWidget* parent, const QString& name, const QString& title,
                         const QRect& place, int font_pixels);
QLineEdit* add_line_edit(QWidget* parent, const QString& name, const QRect& place, int font_pixels);
// Multi-line, wrapping anywhere at the box's width, with a vertical scroll bar.
TextBox* add_text_box(QWidget* parent, const QString& name, const QRect& place, int font_pixels);

// Names an input after its label, for screen readers: the caption without its closing colon
// becomes the input's accessible name, and the label points at the input as its buddy.
void name_from_label(QWidget* input, QLabel* label);

// Whether a label's or button's caption fits its box at the current font: on one line while
// its ink fits, wrapped (labels) otherwise.
bool caption_fits(const QLabel& label);
bool caption_fits(const QPushButton& button);
bool caption_fits(const QGroupBox& box);

// The Text of a multi-line box breaks lines with CR LF, as the edit controls this program
// was first written for did, so texts keep the same bytes (and ciphers) they had there.
// Writing replaces the whole text as one edit that Ctrl+Z undoes.
Text box_text(const QPlainTextEdit& box);
void set_box_text(QPlainTextEdit& box, const Text& text);
// The same for texts of any length: the conversions go piece by piece with events processed
// between the pieces, so the window keeps painting. Nothing, or false, when the box went away
// meanwhile. Both pump events: the caller's widget may be gone when they return.
[[nodiscard]] std::optional<Text> read_box_text(const TextBox& box, EventPump& pump);
[[nodiscard]] bool write_box_text(TextBox& box, const Text& text, EventPump& pump);
Text line_text(const QLineEdit& line);
void set_line_text(QLineEdit& line, const Text& text);

// A page's handler that calls something which pumps events (its header says "Pumps events:
// the caller's widget may be gone when this returns") holds one guard for its page while it
// runs. Other handlers run during such a call: entered() is false in a second handler of the
// same page (it returns at once), running() tells the page's own overrides, such as a
// dialog's reject(), that one is under way, and after each such call alive() says whether the
// page still exists; when it does not, the handler returns at once and touches none of it.
// Helpers a handler calls take its guard rather than making their own.
class HandlerGuard final {
public:
    explicit HandlerGuard(QObject* page);
    ~HandlerGuard();
    HandlerGuard(const HandlerGuard&) = delete;
    HandlerGuard& operator=(const HandlerGuard&) = delete;

    [[nodiscard]] bool entered() const { return entered_; }
    [[nodiscard]] bool alive() const { return page_ != nullptr; }
    [[nodiscard]] static bool running(const QObject* page);
    // Ends the run before the guard does, so that what the page put off while a handler ran
    // (a close) can happen now; entered() is false from then on.
    void finish();

private:
    QPointer<QObject> page_;
    bool entered_ = false;
};

// Disables a control for the guard's lifetime, so a handler that pumps events cannot be
// started again from the same control; gives the focus back if the control had it.
class ScopedDisable final {
public:
    explicit ScopedDisable(QWidget* control);
    ~ScopedDisable();
    ScopedDisable(const ScopedDisable&) = delete;
    ScopedDisable& operator=(const ScopedDisable&) = delete;

private:
    QPointer<QWidget> control_;
    bool was_enabled_ = false;
    bool had_focus_ = false;
};

} // namespace zorvik
