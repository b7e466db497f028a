#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program loads what it needs only when it needs it. At idle its memory maps none of
# libcurl, Qt Qml and Network, libproxy, TagLib and Qt's image plugins; opening the music page
# brings the network part (libzorvik_network.so) in with them, before anything is searched. A copy of the program whose network
# part is not where it looks for it answers the search with a notice and keeps running.
# Usage: smoke_lazy_load.sh ZORVIK_BINARY OUTPUT_DIR ZORVIK_SMOKE_APP DEMO_MUSIC_SERVICE

source "$(dirname "${BASH_SOURCE[0]}")/lib/x_session.bash"

binary=$1
music_programs "$@"

late='libcurl\.so|libQt6Qml\.so|libQt6Network\.so|libproxy\.so|libtag\.so|libzorvik_network\.so'

# The shared objects of the network part the program has mapped, one per line.
mapped_late() {
    grep -oE "[^/ ]*($late)[^ ]*" "/proc/$_smoke_app_pid/maps" | sort -u || true
}

# Qt's image plugins (and libjpeg with them): loaded to find out what a file is, which the
# program always says itself.
mapped_image_plugins() {
    grep -oE '/imageformats/[^ ]*' "/proc/$_smoke_app_pid/maps" | sort -u || true
}

# To the music page, whose keyword box then has the focus; Return searches.
to_music_page() {
    xdotool key --clearmodifiers ctrl+Next
}
search_for() {
    xdotool type --delay 15 "$1"
    xdotool key Return
}

demo_start "$demo"
x_session_start
app_window "$binary" --music-service "$DEMO_ENDPOINT"
# The icon is set once the first frame is out and every page made: the program is idle then.
tries=0
until xprop -id "$WIN_ID" _NET_WM_ICON 2>/dev/null | grep -q '='; do
    ((++tries <= 100)) || fail "the window never got its icon"
    sleep 0.1
done
idle=$(mapped_late; mapped_image_plugins)
[[ -z $idle ]] || fail "at idle the program maps $(tr '\n' ' ' <<<"$idle")"

to_music_page
deadline=$((SECONDS + 30))
until grep -q 'libzorvik_network\.so' "/proc/$_smoke_app_pid/maps"; do
    ((SECONDS < deadline)) || fail "opening the music page did not load the network part"
    sleep 0.1
done
loaded=$(mapped_late)
for wanted in libcurl libQt6Qml libzorvik_network; do
    grep -q "^$wanted\.so" <<<"$loaded" || fail "on the music page $wanted is not mapped: $loaded"
done
search_for lazy
demo_wait_search lazy
screenshot "$out_dir/smoke_lazy_load.png"
app_stop

# The same program elsewhere, with no network part beside it.
mkdir -p "$_smoke_tmp/elsewhere/bin"
cp "$binary" "$_smoke_tmp/elsewhere/bin/zorvik"
app_window "$_smoke_tmp/elsewhere/bin/zorvik" --music-service "$DEMO_ENDPOINT"
to_music_page
search_for missing
window_wait "友情提醒" >/dev/null
screenshot "$out_dir/smoke_lazy_load_missing.png"
kill -0 "$_smoke_app_pid" 2>/dev/null || fail "the program without its network part ended"
grep -qF "收到搜索：missing" "$_smoke_tmp/demo.log" && fail "a search went out without the network part"

echo "smoke_lazy_load: nothing of it at idle; the music page loaded $(tr '\n' ' ' <<<"$loaded")"
