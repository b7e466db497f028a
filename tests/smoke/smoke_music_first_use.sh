#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The first search of a user who has chosen no music-search service: "搜索" opens the dialog
# "音乐搜索服务" instead of sending anything; the address typed into it with real keys is saved
# and the search goes there at once. A later run with --music-service uses that address for
# the run only: the saved one stays in the settings file.
# Usage: smoke_music_first_use.sh ZORVIK_BINARY OUTPUT_DIR ZORVIK_SMOKE_APP DEMO_MUSIC_SERVICE

source "$(dirname "${BASH_SOURCE[0]}")/lib/x_session.bash"

music_programs "$@"
settings=$XDG_CONFIG_HOME/zorvik/zorvik.conf

demo_start "$demo"
x_session_start
smoke_app_window "$smoke_app"
keyword_box=$(page_at 203 110)   # 编辑框4: 87, 90, 232 x 40
search_button=$(page_at 262 158) # 按钮5: 206, 138, 112 x 40

open_tab 1
click_at $keyword_box
xdotool type --delay 15 "AC&DC"
click_at $search_button

dialog=$(window_wait "音乐搜索服务")
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
# The address box has the focus; the address goes in with real keys, Return confirms it.
xdotool type --delay 15 "$DEMO_ENDPOINT"
screenshot "$out_dir/smoke_music_first_use.png"
grep -q "收到搜索" "$_smoke_tmp/demo.log" && fail "a search left before the user chose a service"
xdotool key Return

demo_wait_search "AC&DC"
app_wait_event "rows 10"
grep -qxF "music_service=$DEMO_ENDPOINT" "$settings" ||
    fail "the chosen address is not in $settings: $(cat "$settings" 2>/dev/null)"
screenshot "$out_dir/smoke_music_first_use_found.png"
app_stop

# For one run, --music-service wins over the saved address and is not saved itself: a service
# that is not there makes the search fail, and the demo service hears nothing.
smoke_app_window "$smoke_app" --music-service http://127.0.0.1:1/music
open_tab 1
click_at $keyword_box
xdotool type --delay 15 "again"
click_at $search_button
window_wait "友情提醒" >/dev/null
screenshot "$out_dir/smoke_music_override.png"
grep -qF "收到搜索：again" "$_smoke_tmp/demo.log" && fail "the saved service was searched, not --music-service's"
grep -qxF "music_service=$DEMO_ENDPOINT" "$settings" ||
    fail "the run's --music-service changed $settings: $(cat "$settings")"

echo "smoke_music_first_use: the dialog chose $DEMO_ENDPOINT, saved in $settings"
