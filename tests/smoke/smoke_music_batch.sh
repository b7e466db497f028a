#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The song page as a music downloader's, in a real X server under a window manager: the window
# made larger (the result list takes the room), a search paged to its end with End, Ctrl+A, the
# pop-up menu's "下载选中的歌曲（30 首）…", and the window "批量下载" saving every song into a
# folder typed into it; every saved file ends with the bytes the demo service served and has
# its lyrics beside it.
# Usage: smoke_music_batch.sh ZORVIK_BINARY OUTPUT_DIR ZORVIK_SMOKE_APP DEMO_MUSIC_SERVICE

SMOKE_TIME_LIMIT=${SMOKE_TIME_LIMIT:-150}
source "$(dirname "${BASH_SOURCE[0]}")/lib/x_session.bash"

music_programs "$@"
songs=30 # three pages of ten; the fourth is empty
folder="$_smoke_tmp/saved songs"
mkdir -p "$folder"

demo_start "$demo"
mkdir -p "$XDG_CONFIG_HOME/zorvik"
printf '[General]\nmusic_service=%s\n' "$DEMO_ENDPOINT" >"$XDG_CONFIG_HOME/zorvik/zorvik.conf"

x_session_start
wm_start
smoke_app_window "$smoke_app"

# Larger, as a user drags it: the list grows with the window.
xdotool windowsize "$WIN_ID" 700 760
deadline=$((SECONDS + 20))
while :; do
    app_controls
    read -r _ _ ww wh _ <<<"$(control_rect window)"
    [[ $ww == 700 && $wh == 760 ]] && break
    ((SECONDS < deadline)) || fail "the window stayed ${ww}x${wh}"
    sleep 0.1
done
window_origin "$WIN_ID"
open_tab 1
app_controls
read -r lx ly lw lh <<<"$(control_rect 超级列表框1)"
[[ $lw == $((296 + 700 - 378)) && $lh == $((223 + 760 - 482)) ]] ||
    fail "the result list is ${lw}x${lh} in a 700x760 window"
read -r kx ky kw kh <<<"$(control_rect 编辑框4)"

# Search; the first pages come as the list's end shows, the last one once End is pressed.
click_at $((WIN_X + 9 + kx + kw / 2)) $((WIN_Y + 7 + ky + kh / 2))
xdotool type --delay 15 "batch"
xdotool key Return
demo_wait_search batch 1
app_wait_event "rows 10"
click_at $((WIN_X + 9 + lx + 60)) $((WIN_Y + 7 + ly + 36)) # the first row, below the header
for page in 2 3; do
    xdotool key End
    demo_wait_search batch "$page"
    app_wait_event "rows $((page * 10))"
done
xdotool key End
demo_wait_search batch 4
screenshot "$out_dir/smoke_music_batch_paged.png"

# Every row, then the menu from the keyboard: "下载", then the batch item.
xdotool key ctrl+a
xdotool key shift+F10
app_wait_event "menu shown"
xdotool key Down Down Return
batch_window=$(window_wait 批量下载)

# The folder box, from the program's own report of the window's controls.
app_controls
grep -qxF "modal-window 批量下载" "$ZORVIK_SMOKE_CONTROLS" || fail "no batch window in the report"
read -r fx fy fw fh <<<"$(control_rect "modal 编辑框1")"
click_at $((fx + fw / 2)) $((fy + fh / 2))
xdotool key ctrl+a
xdotool type --delay 10 "$folder"
# Enter starts: "开始下载" is the window's default button.
xdotool key Return

deadline=$((SECONDS + 90))
while (($(find "$folder" -maxdepth 1 -name '*.lrc' | wc -l) < songs)); do
    ((SECONDS < deadline)) || {
        screenshot "$out_dir/smoke_music_batch.png"
        fail "only $(find "$folder" -maxdepth 1 -name '*.mp3' | wc -l) of $songs songs were saved"
    }
    sleep 0.2
done
screenshot "$out_dir/smoke_music_batch.png"

served=$_smoke_tmp/served.mp3
curl -sf -o "$served" "${DEMO_ENDPOINT%/music}/songs/1.mp3" || fail "the demo service served no song"
for k in $(seq 1 $songs); do
    song=$folder/"batch · 第${k}首-演示歌手.mp3"
    [[ -s $song ]] || fail "no '$song': $(ls "$folder")"
    cmp -s <(tail -c "$(stat -c %s "$served")" "$song") "$served" ||
        fail "'$song' does not end with the bytes the demo service served"
    [[ -s ${song%.mp3}.lrc ]] || fail "no lyrics beside '$song'"
done
leftovers=$(find "$folder" -maxdepth 1 -name '.zorvik-*' | wc -l)
((leftovers == 0)) || fail "$leftovers part files were left in the folder"
echo "smoke_music_batch: $songs songs saved into '$folder'"
