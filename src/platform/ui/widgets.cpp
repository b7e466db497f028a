// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/widgets.h"

#include "codepage/codepage.h"
#include "platform/event_pump.h"
#include "platform/ui/accessibility.h"
#include "platform/ui/text_box.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStyleOptionGroupBox>
#include <QStylePainter>
#include <QTextCursor>
#include <QTextOption>
#include <QVariant>

#include <algorithm>

namespace zorvik {

namespace {

constexpr int kOneLine = Qt::AlignLeft | Qt::AlignVCenter;
constexpr int kWrapped = kOneLine | Qt::TextWordWrap;

// Long texts are converted in pieces of about this many characters or bytes, with events
// processed between them.
constexpr qsizetype kPieceUnits = qsizetype(1) << 18;

// A caption stays on one line while its ink fits the box. A full-width colon's blank right half
// may run past the edge, as it did in the layout this program was first drawn with ("搜索："
// at 20 px in a 56 px label); wrapping there would split a caption that is plainly readable.
bool ink_fits_one_line(const QFontMetrics& metrics, const QString& text, int width) {
    const QRect ink = metrics.tightBoundingRect(text);
    return ink.isEmpty() || ink.x() + ink.width() <= width;
}

int caption_flags(const QFontMetrics& metrics, const QString& text, int width) {
    return ink_fits_one_line(metrics, text, width) ? kOneLine : kWrapped;
}

void place_control(QWidget* control, const QString& name, const QRect& place, int font_pixels) {
    control->setObjectName(name);
    control->setFont(ui_font(font_pixels));
    control->setGeometry(place);
}

// For the controls that take their caption when they are made.
template <typename Control>
Control* add_captioned(QWidget* parent, const QString& name, const QString& caption,
                       const QRect& place, int font_pixels) {
    auto* control = new Control(caption, parent);
    place_control(control, name, place, font_pixels);
    return control;
}

// Tabbing into a group of radio buttons lands on the checked one: only it takes the Tab focus.
void set_group_tab_stop(QWidget* parent) {
    const QList<QRadioButton*> radios =
        parent->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
    const bool any_checked =
        std::any_of(radios.begin(), radios.end(), [](QRadioButton* r) { return r->isChecked(); });
    bool stop_given = false;
    for (QRadioButton* radio : radios) {
        if (!radio->autoExclusive()) {
            continue;
        }
        const bool stop = any_checked ? radio->isChecked() : !stop_given && radio->isEnabled();
        stop_given = stop_given || stop;
        radio->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

bool text_fits(const QFontMetrics& metrics, const QRect& box, int flags, const QString& text) {
    if ((flags & Qt::TextWordWrap) == 0) {
        return ink_fits_one_line(metrics, text, box.width()) && metrics.height() <= box.height();
    }
    const QRect needed = metrics.boundingRect(box, flags, text);
    return needed.width() <= box.width() && needed.height() <= box.height();
}

} // namespace

QFont ui_font(int pixel_size) {
    QFont font;
    // The first face is the one the layout was drawn with; the others stand in for it on Linux.
    font.setFamilies({QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(pixel_size > 0 ? pixel_size : 16);
    font.setWeight(QFont::Normal);
    return font;
}

WrappingRadioButton::WrappingRadioButton(const QString& caption, QWidget* parent)
    : QRadioButton(caption, parent) {}

QRect WrappingRadioButton::caption_rect() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_RadioButtonContents, &option, this);
}

bool WrappingRadioButton::caption_fits() const {
    const QRect caption = caption_rect();
    return text_fits(fontMetrics(), caption, caption_flags(fontMetrics(), text(), caption.width()),
                     text());
}

void WrappingRadioButton::paintEvent(QPaintEvent* /*event*/) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);

    QStyleOptionButton indicator = option;
    indicator.rect = style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, this);
    painter.drawPrimitive(QStyle::PE_IndicatorRadioButton, indicator);

    const QRect caption = caption_rect();
    const int flags = caption_flags(fontMetrics(), text(), caption.width());
    style()->drawItemText(&painter, caption, flags, option.palette,
                          option.state & QStyle::State_Enabled, text(), QPalette::WindowText);

    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect =
            fontMetrics().boundingRect(caption, flags, text()).adjusted(-1, 0, 1, 0) & rect();
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

bool WrappingRadioButton::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

PictureBox::PictureBox(const QString& image_file, QWidget* parent)
    : QWidget(parent), image_file_(image_file) {
    // An image to screen readers, named with what it shows.
    install_accessible_roles();
    // For a window moved to a sharper screen later as well.
    const QFileInfo file(image_file);
    const QString sharper =
        file.dir().filePath(file.completeBaseName() + QStringLiteral("@2x.") + file.suffix());
    if (QFileInfo::exists(sharper)) {
        sharper_file_ = sharper;
    }
}

const QPixmap& PictureBox::variant(bool sharper) const {
    QPixmap& image = sharper ? sharper_image_ : image_;
    if (image.isNull()) {
        const QString& file = sharper ? sharper_file_ : image_file_;
        // In the format its name says, and no other: no image plugin is loaded to find it out.
        QImageReader reader(file, QFileInfo(file).suffix().toLower().toLatin1());
        reader.setAutoDetectImageFormat(false);
        image = QPixmap::fromImage(reader.read());
    }
    return image;
}

QPixmap PictureBox::picture(qreal device_pixel_ratio) const {
    const bool sharper = device_pixel_ratio > 1 && !sharper_file_.isEmpty();
    QPixmap drawn = variant(sharper);
    if (drawn.isNull()) {
        drawn = variant(false);
    }
    if (drawn.isNull()) {
        return drawn;
    }
    const QSize wanted = size() * device_pixel_ratio;
    if (drawn.size() != wanted) {
        drawn = drawn.scaled(wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    drawn.setDevicePixelRatio(device_pixel_ratio);
    return drawn;
}

void PictureBox::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // By the device's ratio, so the 1x image is never scaled up where a sharper one exists.
    painter.drawPixmap(QPoint(0, 0), picture(painter.device()->devicePixelRatioF()));
}

PictureBox* add_picture_box(QWidget* parent, const QString& name, const QString& image_file,
                            const QRect& place) {
    auto* box = new PictureBox(image_file, parent);
    box->setObjectName(name);
    box->setGeometry(place);
    return box;
}

QLabel* add_label(QWidget* parent, const QString& name, const QString& caption, const QRect& place,
                  int font_pixels) {
    auto* label = new QLabel(parent);
    // Captions are plain text: nothing in them is markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(caption);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Drawn over whatever is behind it, like the transparent labels of the original layout.
    label->setAutoFillBackground(false);
    place_control(label, name, place, font_pixels);
    label->setWordWrap(!ink_fits_one_line(label->fontMetrics(), caption, place.width()));
    return label;
}

QPushButton* add_button(QWidget* parent, const QString& name, const QString& caption,
                        const QRect& place, int font_pixels) {
    auto* button = add_captioned<QPushButton>(parent, name, caption, place, font_pixels);
    // Outside a dialog Qt presses a focused button on Space only; users expect Return too.
    button->setAutoDefault(true);
    return button;
}

WrappingRadioButton* add_radio_button(QWidget* parent, const QString& name, const QString& caption,
                                      const QRect& place, int font_pixels) {
    auto* radio = add_captioned<WrappingRadioButton>(parent, name, caption, place, font_pixels);
    QObject::connect(radio, &QAbstractButton::toggled, radio,
                     [parent] { set_group_tab_stop(parent); });
    set_group_tab_stop(parent);
    return radio;
}

QGroupBox* add_group_box(QWidget* parent, const QString& name, const QString& title,
                         const QRect& place, int font_pixels) {
    return add_captioned<QGroupBox>(parent, name, title, place, font_pixels);
}

QLineEdit* add_line_edit(QWidget* parent, const QString& name, const QRect& place,
                         int font_pixels) {
    auto* line = new QLineEdit(parent);
    place_control(line, name, place, font_pixels);
    return line;
}

TextBox* add_text_box(QWidget* parent, const QString& name, const QRect& place, int font_pixels) {
    auto* box = new TextBox(parent);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Anywhere, not at word boundaries: Qt lays out a long run without a break opportunity (a
    // cipher text, an address) in quadratic time when it looks for word boundaries first, and
    // a pasted 300 KB run would freeze the window for seconds.
    box->setWordWrapMode(QTextOption::WrapAnywhere);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    place_control(box, name, place, font_pixels);
    return box;
}

void name_from_label(QWidget* input, QLabel* label) {
    QString name = label->text().trimmed();
    while (name.endsWith(u'：') || name.endsWith(u':')) {
        name.chop(1);
    }
    input->setAccessibleName(name);
    label->setBuddy(input);
}

bool caption_fits(const QLabel& label) {
    return text_fits(label.fontMetrics(), label.contentsRect(),
                     label.wordWrap() ? kWrapped : kOneLine, label.text());
}

bool caption_fits(const QPushButton& button) {
    // A push button keeps a few pixels of bevel on each side of its one-line caption.
    const QFontMetrics metrics = button.fontMetrics();
    return ink_fits_one_line(metrics, button.text(), button.width() - 8) &&
           metrics.height() <= button.height();
}

bool caption_fits(const QGroupBox& box) {
    QStyleOptionGroupBox option;
    option.initFrom(&box);
    option.text = box.title();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    const QRect label =
        box.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &box);
    return ink_fits_one_line(box.fontMetrics(), box.title(), box.width() - label.left());
}

Text box_text(const QPlainTextEdit& box) {
    const auto* rows = qobject_cast<const TextBox*>(&box);
    return replace_all(from_qstring(rows != nullptr ? rows->text() : box.toPlainText()), "\n",
                       "\r\n");
}

void set_box_text(QPlainTextEdit& box, const Text& text) {
    const QString shown = to_qstring(replace_all(text, "\r\n", "\n"));
    if (auto* rows = qobject_cast<TextBox*>(&box)) {
        static_cast<void>(rows->replace_text(shown)); // without a pump it cannot fail
        return;
    }
    // setPlainText() would wipe the undo history.
    QTextCursor cursor(box.document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(shown);
    cursor.endEditBlock();
    box.setTextCursor(QTextCursor(box.document()));
}

std::optional<Text> read_box_text(const TextBox& box, EventPump& pump) {
    std::optional<QString> text = box.read_text(pump);
    if (!text) {
        return std::nullopt;
    }
    // Text cannot hold a zero character: it ends where the first one stands.
    const qsizetype nul = text->indexOf(QChar(0));
    if (nul >= 0) {
        text->truncate(nul);
    }
    Text out;
    out.reserve(static_cast<std::size_t>(text->size()));
    for (qsizetype at = 0; at < text->size();) {
        qsizetype end = std::min(at + kPieceUnits, text->size());
        if (end < text->size() && text->at(end).isLowSurrogate()) {
            ++end; // keep the pair whole
        }
        out += replace_all(from_qstring(text->sliced(at, end - at)), "\n", "\r\n");
        at = end;
        pump.pump_if_due();
    }
    return out;
}

bool write_box_text(TextBox& box, const Text& text, EventPump& pump) {
    QString shown;
    shown.reserve(static_cast<qsizetype>(text.size()));
    for (std::size_t at = 0; at < text.size();) {
        // A piece ends on a character's edge, never between CR and LF.
        std::size_t end = at;
        while (end < text.size() && end - at < static_cast<std::size_t>(kPieceUnits)) {
            end += char_length(text, end);
        }
        if (end < text.size() && text[end - 1] == '\r' && text[end] == '\n') {
            ++end;
        }
        end = std::min(end, text.size());
        shown += to_qstring(replace_all(std::string_view(text).substr(at, end - at), "\r\n", "\n"));
        at = end;
        pump.pump_if_due();
    }
    return box.replace_text(shown, &pump);
}

Text line_text(const QLineEdit& line) {
    return from_qstring(line.text());
}

void set_line_text(QLineEdit& line, const Text& text) {
    line.setText(to_qstring(text));
}

namespace {

// Set on a page while a guarded handler runs; it goes with the page.
constexpr char kHandlerRunning[] = "zorvik_handler_running";

} // namespace

HandlerGuard::HandlerGuard(QObject* page) : page_(page) {
    if (page_ != nullptr && !running(page_)) {
        page_->setProperty(kHandlerRunning, true);
        entered_ = true;
    }
}

HandlerGuard::~HandlerGuard() {
    finish();
}

void HandlerGuard::finish() {
    if (entered_ && page_ != nullptr) {
        page_->setProperty(kHandlerRunning, QVariant());
    }
    entered_ = false;
}

bool HandlerGuard::running(const QObject* page) {
    return page != nullptr && page->property(kHandlerRunning).toBool();
}

ScopedDisable::ScopedDisable(QWidget* control) : control_(control) {
    if (control_ != nullptr) {
        was_enabled_ = control_->isEnabled();
        had_focus_ = control_->hasFocus();
        control_->setEnabled(false);
    }
}

ScopedDisable::~ScopedDisable() {
    if (control_ == nullptr) {
        return;
    }
    control_->setEnabled(was_enabled_);
    if (had_focus_ && was_enabled_) {
        control_->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace zorvik
