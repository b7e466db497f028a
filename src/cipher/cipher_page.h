// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The page "文本加密": the text in the upper box becomes a Base64 text of its bytes, each
// lowered by one, in the lower box, and back.

#include "text/text.h"

#include <QWidget>

class QPushButton;

namespace zorvik {

class TextBox;

class CipherPage final : public QWidget {
    Q_OBJECT
public:
    explicit CipherPage(QWidget* parent = nullptr);

private:
    // Click of 按钮3 "加密": 编辑框2 into 编辑框3.
    void encrypt();
    // Click of 按钮4 "解密": 编辑框3 into 编辑框2.
    void decrypt();
    // Both clicks: reads `source`, turns its Text into the other box's with `turn` and writes
    // it there as one undoable edit. Texts may run to many megabytes, so it pumps events: the
    // page may be gone when this returns.
    void run(TextBox& source, TextBox& target, Text (*turn)(const Text&));

    TextBox* plain_box_;
    TextBox* cipher_box_;
    QPushButton* encrypt_button_;
    QPushButton* decrypt_button_;
};

} // namespace zorvik
