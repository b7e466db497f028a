// SPDX-License-Identifier: GPL-3.0-or-later
#include "cipher/cipher_page.h"

#include "cipher/base64.h"
#include "codepage/codepage.h"
#include "platform/event_pump.h"
#include "platform/ui/anchors.h"
#include "platform/ui/text_box.h"
#include "platform/ui/timed_notice.h"
#include "platform/ui/widgets.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <string_view>

namespace zorvik {

namespace {

// The cipher's only key: every byte moves by one, with 8-bit wrap-around.
constexpr unsigned char kShift = 1;

// Plain text is encoded, and decoded bytes shifted back, in pieces of this many bytes (whole
// groups of three), with events processed between them.
constexpr std::size_t kEncodePiece = std::size_t(3) << 20;

void warn_empty() {
    timed_notice(say("不可为空"), std::nullopt, say("警告："), std::nullopt, 1000);
}

Text encrypted(const Text& plain) {
    Text cipher;
    cipher.reserve((plain.size() + 2) / 3 * 4);
    EventPump pump;
    Bytes piece;
    for (std::size_t at = 0; at < plain.size(); at += kEncodePiece) {
        const std::string_view part = std::string_view(plain).substr(at, kEncodePiece);
        piece.assign(part.begin(), part.end());
        for (unsigned char& byte : piece) {
            byte = static_cast<unsigned char>(byte - kShift);
        }
        cipher += base64_encode(piece);
        pump.pump_if_due();
    }
    return cipher;
}

Text decrypted(const Text& cipher) {
    // The decoder keeps the window painting by itself.
    Bytes bytes = base64_decode(cipher);
    Text plain;
    plain.reserve(bytes.size());
    EventPump pump;
    for (std::size_t at = 0; at < bytes.size(); at += kEncodePiece) {
        const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(at);
        const auto end =
            bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at + kEncodePiece, bytes.size()));
        for (auto byte = begin; byte != end; ++byte) {
            *byte = static_cast<unsigned char>(*byte + kShift);
        }
        // The text ends at the first zero byte, as a byte 0xFF of the decoded data gives.
        const auto zero = std::find(begin, end, 0);
        plain.append(begin, zero);
        if (zero != end) {
            break;
        }
        pump.pump_if_due();
    }
    return plain;
}

// Keeps a box read-only for the guard's lifetime, so nothing typed while a click pumps events
// changes what the click reads or writes.
class ScopedReadOnly final {
public:
    explicit ScopedReadOnly(TextBox* box) : box_(box), was_read_only_(box->isReadOnly()) {
        box->setReadOnly(true);
    }
    ~ScopedReadOnly() {
        if (box_ != nullptr) {
            box_->setReadOnly(was_read_only_);
        }
    }
    ScopedReadOnly(const ScopedReadOnly&) = delete;
    ScopedReadOnly& operator=(const ScopedReadOnly&) = delete;

private:
    QPointer<TextBox> box_;
    bool was_read_only_;
};

} // namespace

CipherPage::CipherPage(QWidget* parent) : QWidget(parent) {
    QLabel* plain_label = add_label(this, QStringLiteral("透明标签3"),
                                    QStringLiteral("未加密的数据："), QRect(31, 45, 152, 40), 20);
    plain_box_ = add_text_box(this, QStringLiteral("编辑框2"), QRect(31, 85, 295, 108), 16);
    encrypt_button_ = add_button(this, QStringLiteral("按钮3"), QStringLiteral("加密"),
                                 QRect(139, 197, 88, 32), 19);
    decrypt_button_ = add_button(this, QStringLiteral("按钮4"), QStringLiteral("解密"),
                                 QRect(237, 197, 88, 32), 19);
    QLabel* cipher_label = add_label(this, QStringLiteral("透明标签4"),
                                     QStringLiteral("解密后的数据："), QRect(31, 230, 192, 40), 20);
    cipher_box_ = add_text_box(this, QStringLiteral("编辑框3"), QRect(31, 269, 295, 124), 16);
    name_from_label(plain_box_, plain_label);
    name_from_label(cipher_box_, cipher_label);
    // The boxes take the extra width and share the extra height; the buttons stay at the
    // upper box's lower right, and the lower label and box move down by the upper box's share.
    anchor(plain_box_, {.grow_x = 1, .grow_y = 0.5});
    anchor(encrypt_button_, {.move_x = 1, .move_y = 0.5});
    anchor(decrypt_button_, {.move_x = 1, .move_y = 0.5});
    anchor(cipher_label, {.move_y = 0.5});
    anchor(cipher_box_, {.grow_x = 1, .move_y = 0.5, .grow_y = 0.5});
    encrypt_button_->setToolTip(QStringLiteral("在上框中按 Ctrl+Enter 也可加密"));
    decrypt_button_->setToolTip(QStringLiteral("在下框中按 Ctrl+Enter 也可解密"));

    connect(encrypt_button_, &QPushButton::clicked, this, &CipherPage::encrypt);
    connect(decrypt_button_, &QPushButton::clicked, this, &CipherPage::decrypt);
    // Ctrl+Enter presses the box's button, so it does nothing while the button is disabled.
    connect(plain_box_, &TextBox::submit_requested, encrypt_button_, &QPushButton::click);
    connect(cipher_box_, &TextBox::submit_requested, decrypt_button_, &QPushButton::click);
}

void CipherPage::encrypt() {
    run(*plain_box_, *cipher_box_, &encrypted);
}

void CipherPage::decrypt() {
    run(*cipher_box_, *plain_box_, &decrypted);
}

void CipherPage::run(TextBox& source, TextBox& target, Text (*turn)(const Text&)) {
    const HandlerGuard guard(this);
    if (!guard.entered()) {
        return;
    }
    const QPointer<TextBox> target_alive(&target);
    // Events are processed on long texts; no second click may start meanwhile.
    const ScopedDisable encrypt_busy(encrypt_button_);
    const ScopedDisable decrypt_busy(decrypt_button_);
    const ScopedReadOnly source_fixed(&source);
    const ScopedReadOnly target_fixed(&target);

    EventPump pump;
    const std::optional<Text> input = read_box_text(source, pump);
    if (!input || !guard.alive()) {
        return;
    }
    if (input->empty()) {
        warn_empty();
        return;
    }
    const Text output = turn(*input);
    if (!guard.alive() || target_alive == nullptr) {
        return;
    }
    // False only when the box went meanwhile: nothing is left to do either way.
    static_cast<void>(write_box_text(target, output, pump));
}

} // namespace zorvik
