#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The song page of the real program, which finds the demo music-search service through the
# settings file a user saved earlier: open the tab "音乐下载", search (Enter in the search box),
# right-click the first song, choose "下载", press "下载" in the download window, and find the
# song saved in the default save folder (zorvik_smoke_app's run directory): every served byte
# behind the ID3v2.3 tag Zorvik put in front, and the lyrics beside it.
# Usage: smoke_music.sh ZORVIK_BINARY OUTPUT_DIR ZORVIK_SMOKE_APP DEMO_MUSIC_SERVICE

source "$(dirname "${BASH_SOURCE[0]}")/lib/x_session.bash"

music_programs "$@"
# The demo names its songs after the keyword; the author is always "演示歌手".
song_file=$(cd "$(dirname "$smoke_app")" && pwd)/"smoke · 第1首-演示歌手.mp3"
lyrics_file=${song_file%.mp3}.lrc
[[ -w $(dirname "$song_file") ]] || fail "the stand-in's folder $(dirname "$song_file") is not writable"

rm -f "$song_file" "$lyrics_file"
remove_on_exit "$song_file"
remove_on_exit "$lyrics_file"

demo_start "$demo"
mkdir -p "$XDG_CONFIG_HOME/zorvik"
printf '[General]\nmusic_service=%s\n' "$DEMO_ENDPOINT" >"$XDG_CONFIG_HOME/zorvik/zorvik.conf"

x_session_start
smoke_app_window "$smoke_app"
keyword_box=$(page_at 203 110)   # 编辑框4: 87, 90, 232 x 40
first_row=$(page_at 81 222)      # 超级列表框1 at 31, 186: below its header, in the first row

open_tab 1
click_at $keyword_box
xdotool type --delay 15 "smoke"
# Enter in the search box searches, like a click on "搜索".
xdotool key Return
demo_wait_search smoke
app_wait_event "rows 10"

# The download window has no caption; it is the program's 380 x 250 window.
download_window() {
    local id WIDTH HEIGHT X Y SCREEN WINDOW
    for id in $(xdotool search --onlyvisible --pid "$_smoke_app_pid" 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id")"
        if [[ $WIDTH == 380 && $HEIGHT == 250 ]]; then
            echo "$id"
            return 0
        fi
    done
    return 1
}

read -r row_x row_y <<<"$first_row"
xdotool mousemove --sync "$row_x" "$row_y" click 3
app_wait_event "menu shown"
# The menu opens 3 pixels right of and below the pointer; its only item is "下载".
click_at $((row_x + 20)) $((row_y + 15))

dialog=
for _ in $(seq 1 50); do
    dialog=$(download_window) && break
    sleep 0.1
done
if [[ -z $dialog ]]; then
    screenshot "$out_dir/smoke_music.png"
    fail "the download window did not open; program log: $(cat "$_smoke_tmp/app.log")"
fi
window_origin "$dialog"
screenshot "$out_dir/smoke_music.png"
click_at $((WIN_X + 98)) $((WIN_Y + 187)) # 按钮2 "下载": 23, 167, 150 x 40

size=
# The lyrics file is written last, once the song is in place.
for _ in $(seq 1 300); do
    [[ -s $lyrics_file ]] && break
    sleep 0.1
done
screenshot "$out_dir/smoke_music_saved.png"
[[ -s $lyrics_file ]] || fail "no lyrics beside the song: $(ls "$(dirname "$song_file")")"
served=$_smoke_tmp/served.mp3
curl -sf -o "$served" "${DEMO_ENDPOINT%/music}/songs/1.mp3" || fail "the demo service served no song"
size=$(stat -c %s "$song_file")
[[ $(head -c 4 "$song_file" | od -An -tx1 | tr -d ' ') == 49443303 ]] ||
    fail "'$song_file' does not start with an ID3v2.3 tag"
cmp -s <(tail -c "$(stat -c %s "$served")" "$song_file") "$served" ||
    fail "'$song_file' does not end with the bytes the demo service served"
grep -q "这是一首演示歌曲" "$lyrics_file" || fail "the lyrics file holds: $(cat "$lyrics_file")"

# The confirmation closes itself after a second, and the window with it.
for _ in $(seq 1 50); do
    download_window >/dev/null || break
    sleep 0.1
done
download_window >/dev/null && fail "the download window is still open after the download"

echo "smoke_music: saved $size bytes to '$song_file'"
