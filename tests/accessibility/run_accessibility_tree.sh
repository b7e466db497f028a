#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What a screen reader finds in Zorvik (accessibility_tree.py), in the setting one works in:
# a private D-Bus session whose AT-SPI bus and registry start on demand, a real X server
# (Xvfb), and the program with Qt's accessibility always on. The program is zorvik_smoke_app
# (its quote service a local stand-in) and searches the demo music-search service, chosen in
# the first-use dialog. Exit code 77 means a tool is missing: the test is skipped.
# Usage: run_accessibility_tree.sh ZORVIK_SMOKE_APP DEMO_MUSIC_SERVICE OUTPUT_DIR VERSION
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

skip() {
    echo "SKIP: $*" >&2
    exit 77
}

# Everything below runs in a session bus of its own, which ends with it and takes the
# accessibility bus and the registry along.
if [[ -z ${_A11Y_SESSION:-} ]]; then
    for tool in dbus-run-session dbus-update-activation-environment; do
        command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
    done
    [[ -f /usr/share/dbus-1/services/org.a11y.Bus.service ]] ||
        skip "the AT-SPI bus (at-spi2-core) is not installed"
    # Debian's python3-pyatspi serves Debian's own Python, whichever python3 comes first.
    python=
    for candidate in /usr/bin/python3 python3; do
        if "$candidate" -c 'import pyatspi' >/dev/null 2>&1; then
            python=$candidate
            break
        fi
    done
    [[ -n $python ]] || skip "python3-pyatspi is not installed"
    _A11Y_SESSION=1 _A11Y_PYTHON=$python exec dbus-run-session -- bash "$0" "$@"
fi

SMOKE_TIME_LIMIT=${SMOKE_TIME_LIMIT:-240}
source "$here/../smoke/lib/x_session.bash"

smoke_app=$1
demo=$2
out_dir=$3
version=$4
music_programs "" "$out_dir" "$smoke_app" "$demo"

# A file of this test's own that the download window is asked to replace (and keeps).
existing=$(mktemp --suffix=.mp3)
remove_on_exit "$existing"
printf 'not a song\n' >"$existing"

demo_start "$demo"
x_session_start
# The AT-SPI bus and registry start on demand from the session bus, with its environment:
# they need the display, where the registry's mouse events go.
dbus-update-activation-environment DISPLAY XDG_RUNTIME_DIR
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# No settings file: the first search asks for the service.
app_window "$smoke_app"

status=0
"$_A11Y_PYTHON" "$here/accessibility_tree.py" --pid "$_smoke_app_pid" \
    --endpoint "$DEMO_ENDPOINT" --existing-file "$existing" --version "$version" || status=$?
if ((status != 0)); then
    screenshot "$out_dir/accessibility_tree.png"
    fail "a screen reader does not find what it should (screenshot: $out_dir/accessibility_tree.png)"
fi
[[ $(cat "$existing") == 'not a song' ]] || fail "the file the download was told to keep changed"
echo "accessibility_tree: every page and window reads as the table says"
