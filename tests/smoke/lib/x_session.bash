# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the smoke scripts: a private Xvfb, the program under test, and cleanup on every
# path. Source it, then call x_session_start and app_start.
#
#   x_session_start                 starts Xvfb on a free display and exports DISPLAY
#   wm_start                        starts a window manager (openbox) on it and waits until it
#                                   manages windows; for tests that resize, maximise or close
#                                   windows the way a desktop does
#   app_start BINARY [ARGS...]      starts the program on it (QT_QPA_PLATFORM=xcb); may run
#                                   several copies, all ended by the cleanup
#   app_stop                        ends the program started last and waits for it
#   app_wait_exit                   waits until the program started last ends by itself
#   window_wait TITLE               prints the id of the window titled TITLE (bounded wait)
#   window_origin WID               sets WIN_X and WIN_Y to the window's screen position
#   click_at X Y                    left click at screen position X, Y
#   clipboard_text                  prints the clipboard's text (bounded wait)
#   screenshot FILE                 saves the whole screen
#   smoke_app_window BINARY [ARGS...]
#                                   starts zorvik_smoke_app, waits for its window and sets
#                                   WIN_X, WIN_Y
#   demo_start BINARY               starts the demo music-search service; sets DEMO_ENDPOINT
#   demo_wait_search KEYWORD [PAGE] waits until the demo service received a search for KEYWORD
#                                   (its page PAGE, 1 when not given)
#   app_wait_event LINE             waits until zorvik_smoke_app reported LINE (smoke_app.cpp)
#   app_controls                    asks zorvik_smoke_app for the window's and the current
#                                   page's geometry (smoke_app.cpp) and waits for it
#   control_rect NAME               prints "x y width height" of NAME from the last app_controls
#                                   ("window" for the window: "x y width height maximized")
#
# Every script gets a settings folder of its own: XDG_CONFIG_HOME is a fresh temporary folder.
#   page_at X Y                     screen position of a page control placed at X, Y
#   open_tab INDEX                  clicks that tab of the main window
#   fail MESSAGE                    prints MESSAGE, exits 1 (cleanup runs)
#   remove_on_exit PATH             removes the file PATH when the script ends, however it ends
#   music_programs ARGS...          from a script's four arguments sets out_dir, smoke_app and
#                                   demo; skips the test when a program is not built

set -euo pipefail

SMOKE_TIME_LIMIT=${SMOKE_TIME_LIMIT:-90}
# The whole script runs under a time limit, whatever hangs; the TERM that ends it runs cleanup.
if [[ -z ${_SMOKE_TIMED:-} ]]; then
    command -v timeout >/dev/null 2>&1 || { echo "SKIP: timeout is not installed" >&2; exit 77; }
    _SMOKE_TIMED=1 exec timeout -k 5 "$SMOKE_TIME_LIMIT" bash "$0" "$@"
fi

_smoke_tmp=$(mktemp -d)
_smoke_xvfb_pid=
# The copies of the program started, and the last of them.
_smoke_app_pids=()
_smoke_app_pid=
_smoke_demo_pid=
_smoke_wm_pid=
_smoke_reports=0
_smoke_remove_on_exit=()
export XDG_CONFIG_HOME=$_smoke_tmp/config
mkdir -p "$XDG_CONFIG_HOME"

_smoke_cleanup() {
    local status=$?
    for pid in "${_smoke_app_pids[@]}" "$_smoke_demo_pid" "$_smoke_wm_pid" "$_smoke_xvfb_pid"; do
        if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    rm -rf "$_smoke_tmp"
    if ((${#_smoke_remove_on_exit[@]})); then
        rm -f "${_smoke_remove_on_exit[@]}"
    fi
    exit "$status"
}
trap _smoke_cleanup EXIT
trap 'echo "FAIL: interrupted (time limit ${SMOKE_TIME_LIMIT} s?)" >&2; exit 1' INT TERM

music_programs() {
    out_dir=$2
    smoke_app=${3:-}
    demo=${4:-}
    if [[ -z $smoke_app || ! -x $smoke_app || -z $demo || ! -x $demo ]]; then
        echo "SKIP: zorvik_smoke_app or the demo service is not built" >&2
        exit 77
    fi
}

remove_on_exit() {
    _smoke_remove_on_exit+=("$1")
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

_smoke_require() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "SKIP: $tool is not installed" >&2
            exit 77
        fi
    done
}

x_session_start() {
    _smoke_require Xvfb xdotool xclip import xwininfo
    local display_file=$_smoke_tmp/display
    : >"$display_file"
    # -noreset: a server resetting as its last client leaves refuses the next one meanwhile.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
        3>"$display_file" 2>"$_smoke_tmp/xvfb.log" &
    _smoke_xvfb_pid=$!
    local tries=0
    while [[ ! -s $display_file ]]; do
        ((++tries <= 100)) || fail "Xvfb did not start: $(cat "$_smoke_tmp/xvfb.log")"
        kill -0 "$_smoke_xvfb_pid" 2>/dev/null || fail "Xvfb exited: $(cat "$_smoke_tmp/xvfb.log")"
        sleep 0.1
    done
    export DISPLAY=:$(tr -d '[:space:]' <"$display_file")
    # A runtime folder of the session's own: the copies of the program it starts meet only
    # each other there.
    export XDG_RUNTIME_DIR=$_smoke_tmp/runtime
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
}

wm_start() {
    _smoke_require openbox xprop
    openbox --sm-disable >"$_smoke_tmp/wm.log" 2>&1 &
    _smoke_wm_pid=$!
    # A window manager announces itself on the root window once it has taken over.
    local tries=0
    while ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
        ((++tries <= 200)) || fail "the window manager did not start: $(cat "$_smoke_tmp/wm.log")"
        kill -0 "$_smoke_wm_pid" 2>/dev/null || fail "the window manager exited: $(cat "$_smoke_tmp/wm.log")"
        sleep 0.1
    done
}

app_start() {
    [[ -x $1 ]] || fail "no program at $1"
    # The program ends by a signal, which runs no clean-up of its own: what it puts in the
    # temporary folder goes with the session's.
    TMPDIR=$_smoke_tmp QT_QPA_PLATFORM=xcb "$@" >>"$_smoke_tmp/app.log" 2>&1 &
    _smoke_app_pid=$!
    _smoke_app_pids+=("$_smoke_app_pid")
}

# Once a copy has ended and been waited for, its number may be given to any new process (of
# another test, too): the clean-up must not kill it then.
_smoke_forget_app() {
    local kept=() pid
    for pid in "${_smoke_app_pids[@]}"; do
        [[ $pid == "$1" ]] || kept+=("$pid")
    done
    _smoke_app_pids=("${kept[@]}")
}

app_wait_exit() {
    local tries=0
    while kill -0 "$_smoke_app_pid" 2>/dev/null; do
        ((++tries <= 200)) || fail "the program did not end; program log: $(cat "$_smoke_tmp/app.log")"
        sleep 0.1
    done
    wait "$_smoke_app_pid" 2>/dev/null || true
    _smoke_forget_app "$_smoke_app_pid"
    _smoke_app_pid=
}

app_stop() {
    if [[ -n $_smoke_app_pid ]]; then
        kill "$_smoke_app_pid" 2>/dev/null || true
        wait "$_smoke_app_pid" 2>/dev/null || true
        _smoke_forget_app "$_smoke_app_pid"
    fi
    _smoke_app_pid=
}

demo_start() {
    [[ -x $1 ]] || fail "no demo service at $1"
    "$1" >"$_smoke_tmp/demo.log" 2>&1 &
    _smoke_demo_pid=$!
    local tries=0
    DEMO_ENDPOINT=
    while [[ -z $DEMO_ENDPOINT ]]; do
        ((++tries <= 100)) || fail "the demo service did not start: $(cat "$_smoke_tmp/demo.log")"
        kill -0 "$_smoke_demo_pid" 2>/dev/null ||
            fail "the demo service exited: $(cat "$_smoke_tmp/demo.log")"
        sleep 0.1
        DEMO_ENDPOINT=$(head -n 1 "$_smoke_tmp/demo.log" | grep '^http://' || true)
    done
}

demo_wait_search() {
    local tries=0
    while ! grep -qxF "收到搜索：$1（第 ${2:-1} 页）" "$_smoke_tmp/demo.log"; do
        ((++tries <= 300)) || fail "the demo service received no search for '$1', page ${2:-1}: $(cat "$_smoke_tmp/demo.log")"
        sleep 0.1
    done
}

# Polled rather than --sync: xdotool gives up on BadWindow when a window it is looking at goes
# away mid-search (a closing pop-up menu does), so one search may fail and the next succeed.
window_wait() {
    local wid= deadline=$((SECONDS + 20))
    while :; do
        wid=$(timeout 5 xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
        [[ -n $wid ]] && break
        ((SECONDS < deadline)) ||
            fail "no window titled '$1' appeared; program log: $(cat "$_smoke_tmp/app.log")"
        sleep 0.1
    done
    echo "$wid"
}

# The client area's corner, also under a window manager (xdotool's own answer there counts
# the frame twice).
window_origin() {
    local info
    info=$(xwininfo -id "$1" 2>/dev/null) || fail "no window $1"
    WIN_X=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
    WIN_Y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
}

click_at() {
    xdotool mousemove --sync "$1" "$2" click 1
    sleep 0.2
}

clipboard_text() {
    timeout 5 xclip -o -selection clipboard 2>/dev/null || true
}

# Prints the clipboard once it holds $1, or what it holds when 30 s have passed.
clipboard_wait() {
    local text= deadline=$((SECONDS + 30))
    while :; do
        text=$(clipboard_text)
        [[ $text == "$1" || $SECONDS -ge $deadline ]] && break
        sleep 0.1
    done
    printf '%s' "$text"
}

app_wait_event() {
    local tries=0
    while ! grep -qxF "$1" "$ZORVIK_SMOKE_EVENTS" 2>/dev/null; do
        ((++tries <= 300)) || fail "the program never reported '$1'; program log: $(cat "$_smoke_tmp/app.log")"
        sleep 0.1
    done
}

# Starts the program and waits for its window, focused; WIN_ID, WIN_X and WIN_Y name it.
app_window() {
    app_start "$@"
    WIN_ID=$(window_wait Zorvik)
    xdotool windowfocus --sync "$WIN_ID" 2>/dev/null || true
    window_origin "$WIN_ID"
}

smoke_app_window() {
    export ZORVIK_SMOKE_GEOMETRY=$_smoke_tmp/geometry
    export ZORVIK_SMOKE_EVENTS=$_smoke_tmp/events
    export ZORVIK_SMOKE_CONTROLS=$_smoke_tmp/controls
    rm -f "$ZORVIK_SMOKE_GEOMETRY" "$ZORVIK_SMOKE_EVENTS" "$ZORVIK_SMOKE_CONTROLS"
    _smoke_reports=0
    app_window "$@"
    # The window answers requests once it has shown.
    local tries=0
    while [[ ! -s $ZORVIK_SMOKE_GEOMETRY ]]; do
        ((++tries <= 100)) || fail "the smoke app did not tell where its tabs are"
        sleep 0.1
    done
}

app_controls() {
    kill -USR1 "$_smoke_app_pid" || fail "the program is not running"
    app_wait_event "controls $((++_smoke_reports))"
}

control_rect() {
    local line
    line=$(grep -m 1 "^$1 " "$ZORVIK_SMOKE_CONTROLS") || fail "no control $1 in the report"
    echo "${line#* }"
}

# Page controls are placed from the tab control, which sits at 9, 7 in the window.
page_at() {
    echo $((WIN_X + 9 + $1)) $((WIN_Y + 7 + $2))
}

# zorvik_smoke_app writes one line "<index> <x> <y>" per tab once its window shows.
open_tab() {
    local tries=0 tab_x tab_y
    while ! grep -q '^3 ' "$ZORVIK_SMOKE_GEOMETRY" 2>/dev/null; do
        ((++tries <= 50)) || fail "the smoke app did not tell where its tabs are"
        sleep 0.1
    done
    read -r _ tab_x tab_y < <(grep "^$1 " "$ZORVIK_SMOKE_GEOMETRY")
    click_at $((WIN_X + tab_x)) $((WIN_Y + tab_y))
}

screenshot() {
    import -window root "$1" 2>/dev/null || echo "note: no screenshot taken" >&2
}
