#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The cipher page of the real program: type a text, encrypt it, read the cipher back through
# the clipboard; then decrypt it into the emptied upper box and read that back.
# Usage: smoke_cipher.sh ZORVIK_BINARY OUTPUT_DIR

source "$(dirname "${BASH_SOURCE[0]}")/lib/x_session.bash"

binary=$1
out_dir=$2
plain='Hello Zorvik 123'
expected_cipher='R2Rra24fWW5xdWhqHzAxMg=='

x_session_start
app_window "$binary"

plain_box=$(page_at 178 139)      # 编辑框2: 31, 85, 295 x 108
encrypt_button=$(page_at 183 213) # 按钮3: 139, 197, 88 x 32
decrypt_button=$(page_at 281 213) # 按钮4: 237, 197, 88 x 32
cipher_box=$(page_at 178 331)     # 编辑框3: 31, 269, 295 x 124

# The box's text by way of the clipboard; waits until the copy arrived there.
copy_box() {
    printf 'zorvik-smoke-unset' | xclip -selection clipboard -i
    click_at "$@"
    xdotool key --clearmodifiers ctrl+a ctrl+c
    local text= tries=0
    while ((++tries <= 100)); do
        text=$(clipboard_text)
        [[ $text != zorvik-smoke-unset ]] && break
        sleep 0.1
    done
    echo "$text"
}

click_at $plain_box
xdotool type --delay 15 "$plain"
click_at $encrypt_button
cipher=$(copy_box $cipher_box)
screenshot "$out_dir/smoke_cipher.png"
[[ $cipher == "$expected_cipher" ]] || fail "cipher is '$cipher', expected '$expected_cipher'"

click_at $plain_box
xdotool key --clearmodifiers ctrl+a Delete
click_at $decrypt_button
decrypted=$(copy_box $plain_box)
[[ $decrypted == "$plain" ]] || fail "decrypted text is '$decrypted', expected '$plain'"

echo "smoke_cipher: '$plain' -> '$cipher' -> '$decrypted'"
