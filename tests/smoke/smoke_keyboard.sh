#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program with the keyboard alone: at start the upper box of "文本加密" has the focus,
# Ctrl+Enter there encrypts, Ctrl+Tab and Tab walk to the lower box, whose text is then read
# through the clipboard. A second copy started meanwhile opens a step apart from the first.
# Usage: smoke_keyboard.sh ZORVIK_BINARY OUTPUT_DIR

source "$(dirname "${BASH_SOURCE[0]}")/lib/x_session.bash"

binary=$1
out_dir=$2
plain='keyboard 42'
expected_cipher='amR4YW5gcWMfMzE='

x_session_start
app_window "$binary"
wid=$WIN_ID

# No click: the upper box has the focus from the start.
xdotool type --delay 15 "$plain"
xdotool key --clearmodifiers ctrl+Return
# Out of the box (Tab would type a tab), past "加密" and "解密", into the lower box.
xdotool key --clearmodifiers ctrl+Tab Tab Tab ctrl+a ctrl+c
cipher=$(clipboard_wait "$expected_cipher")
screenshot "$out_dir/smoke_keyboard.png"
[[ $cipher == "$expected_cipher" ]] || fail "cipher is '$cipher', expected '$expected_cipher'"

# A second copy does not open exactly on top of the first.
window_origin "$wid"
first_x=$WIN_X
first_y=$WIN_Y
app_start "$binary"
second=
for _ in $(seq 1 100); do
    second=$(xdotool search --onlyvisible --name '^Zorvik$' 2>/dev/null | grep -vx "$wid" | head -n 1) &&
        [[ -n $second ]] && break
    sleep 0.1
done
[[ -n $second ]] || fail "the second copy showed no window"
window_origin "$second"
[[ $WIN_X != "$first_x" || $WIN_Y != "$first_y" ]] ||
    fail "the second copy opened on top of the first, at $WIN_X,$WIN_Y"
screenshot "$out_dir/smoke_keyboard_two_copies.png"

echo "smoke_keyboard: '$plain' -> '$cipher'; copies at $first_x,$first_y and $WIN_X,$WIN_Y"
