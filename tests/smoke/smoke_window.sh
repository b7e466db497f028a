#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The main window under a window manager: made larger, its controls follow their edges
# (checked from zorvik_smoke_app's own report of every control's place); moved and closed, it
# reopens at the same place and size; maximised and closed, it reopens maximised and returns
# to that place and size when it is restored.
# Usage: smoke_window.sh ZORVIK_BINARY OUTPUT_DIR ZORVIK_SMOKE_APP DEMO_MUSIC_SERVICE

SMOKE_TIME_LIMIT=${SMOKE_TIME_LIMIT:-110}
source "$(dirname "${BASH_SOURCE[0]}")/lib/x_session.bash"

out_dir=$2
smoke_app=${3:-}
[[ -n $smoke_app && -x $smoke_app ]] || { echo "SKIP: zorvik_smoke_app is not built" >&2; exit 77; }
config=$XDG_CONFIG_HOME/zorvik/zorvik.conf

# The report of the window: sets wx, wy (the frame's corner), ww, wh (the client area) and
# wmax (1 when maximised).
window_report() {
    app_controls
    read -r wx wy ww wh wmax <<<"$(control_rect window)"
}

# Asks for reports until the window's size and state are as given (the window manager's
# answer to a request comes when it comes).
window_wait_size() {
    local deadline=$((SECONDS + 20))
    while :; do
        window_report
        [[ $ww == "$1" && $wh == "$2" && $wmax == "$3" ]] && return 0
        ((SECONDS < deadline)) ||
            fail "the window is ${ww}x${wh} (maximised: $wmax), expected ${1}x${2} (maximised: $3)"
        sleep 0.1
    done
}

expect_rect() {
    local name=$1 want="$2 $3 $4 $5" got
    got=$(control_rect "$name")
    [[ $got == "$want" ]] || fail "$name is at $got, expected $want (window ${ww}x${wh})"
}

# A double click on the title bar maximises or restores the window (openbox's default).
toggle_maximized() {
    xdotool mousemove --sync $((wx + ww / 2)) $((wy + 8)) click --repeat 2 --delay 80 1
}

close_window() {
    xdotool windowactivate --sync "$WIN_ID" key --clearmodifiers alt+F4
    app_wait_exit
}

x_session_start
wm_start
smoke_app_window "$smoke_app"
window_report
[[ "$ww $wh $wmax" == "378 482 0" ]] || fail "the window opened at ${ww}x${wh} (maximised: $wmax)"
expect_rect 编辑框2 31 85 295 108
expect_rect 按钮4 237 197 88 32
expect_rect 编辑框3 31 269 295 124
screenshot "$out_dir/smoke_window_default.png"

# Larger: the growth is shared as each page's rules say, halves rounded up.
xdotool windowsize "$WIN_ID" 600 700
window_wait_size 600 700 0
dx=$((600 - 378)) dy=$((700 - 482))
hx=$(((dx + 1) / 2)) hy=$(((dy + 1) / 2))
expect_rect 高级选择夹1 9 7 $((359 + dx)) $((433 + dy))
expect_rect 透明标签3 31 45 152 40
expect_rect 编辑框2 31 85 $((295 + dx)) $((108 + hy))
expect_rect 按钮3 $((139 + dx)) $((197 + hy)) 88 32
expect_rect 按钮4 $((237 + dx)) $((197 + hy)) 88 32
expect_rect 透明标签4 31 $((230 + hy)) 192 40
expect_rect 编辑框3 31 $((269 + hy)) $((295 + dx)) $((124 + dy - hy))
screenshot "$out_dir/smoke_window_cipher_grown.png"

open_tab 2
window_report
expect_rect 分组框1 8 27 $((167 + hx)) 248
expect_rect 分组框2 $((173 + hx)) 27 $((177 + dx - hx)) 248
expect_rect 分组框3 8 274 $((343 + dx)) 57
expect_rect 分组框4 7 330 $((152 + hx)) 48
expect_rect 按钮6 $((167 + hx)) 336 $((184 + dx - hx)) 40
expect_rect 透明标签7 8 388 $((343 + dx)) 32
screenshot "$out_dir/smoke_window_quote_grown.png"

open_tab 3
window_report
expect_rect 图片框1 $((7 + hx)) 31 340 56
expect_rect 分组框5 $((7 + hx)) 89 344 88
screenshot "$out_dir/smoke_window_about_grown.png"

# Moved, closed and started again: the same place and size.
xdotool windowmove "$WIN_ID" 140 30
deadline=$((SECONDS + 20))
while window_report && [[ $wx == 50 ]]; do
    ((SECONDS < deadline)) || fail "the window did not move"
    sleep 0.1
done
placed="$wx $wy $ww $wh"
close_window
grep -qx 'width=600' "$config" || fail "the size was not saved: $(cat "$config")"
smoke_app_window "$smoke_app"
window_report
[[ "$wx $wy $ww $wh $wmax" == "$placed 0" ]] ||
    fail "the window reopened at $wx $wy $ww $wh (maximised: $wmax), expected $placed"

# Maximised: the controls follow the whole screen; closed so, it reopens maximised.
toggle_maximized
deadline=$((SECONDS + 20))
while window_report && [[ $wmax != 1 ]]; do
    ((SECONDS < deadline)) || fail "the window was not maximised"
    sleep 0.1
done
((ww > 900 && wh > 650)) || fail "the maximised window is only ${ww}x${wh}"
tab_w=$((ww - 378 + 359)) tab_h=$((wh - 482 + 433))
expect_rect 高级选择夹1 9 7 $tab_w $tab_h
read -r _ _ upper_w upper_h <<<"$(control_rect 编辑框2)"
read -r _ lower_y lower_w lower_h <<<"$(control_rect 编辑框3)"
((upper_w == tab_w - 64 && lower_w == upper_w)) || fail "the boxes are $upper_w and $lower_w wide"
((lower_y + lower_h == tab_h - 40)) || fail "the lower box ends at $((lower_y + lower_h))"
((upper_h - 108 + lower_h - 124 == tab_h - 433)) || fail "the boxes do not share the height"
screenshot "$out_dir/smoke_window_maximized.png"
close_window
grep -qx 'maximized=true' "$config" || fail "the maximised state was not saved: $(cat "$config")"

smoke_app_window "$smoke_app"
window_wait_size "$ww" "$wh" 1
toggle_maximized
window_wait_size 600 700 0
[[ "$wx $wy $ww $wh" == "$placed" ]] ||
    fail "restored from maximised, the window is at $wx $wy $ww $wh, expected $placed"

echo "smoke_window: grown to 600x700, reopened at $placed, maximised and restored"
