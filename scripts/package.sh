#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the program and its Debian package, checks the desktop entry and the AppStream
# metadata with their validators, and prints the package's path.
#   sudo apt install ./build/zorvik_<version>_amd64.deb     installs it (menu entry, icons, man page)
#   sudo apt remove zorvik                                   removes it again
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZORVIK_BUILD_DIR:-$root/build}"
source "$root/scripts/deps.sh"
zorvik_configure "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target zorvik zorvik_man -j2

bash "$root/scripts/validate_packaging.sh" "$build" >&2

(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/zorvik_*.deb
