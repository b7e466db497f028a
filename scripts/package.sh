#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the program and its Debian package, checks the desktop entry and the AppStream
# metadata with their validators and the package with lintian (when installed), and prints the
# package's path. The package names ZORVIK_MAINTAINER as its maintainer:
#   ZORVIK_MAINTAINER="Your Name <you@your.domain>" ./scripts/package.sh
#   sudo apt install ./build/zorvik_<version>_amd64.deb     installs it (menu entry, icons, man page)
#   sudo apt remove zorvik                                   removes it again
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZORVIK_BUILD_DIR:-$root/build}"
source "$root/scripts/deps.sh"
maintainer=()
if [[ -n ${ZORVIK_MAINTAINER:-} ]]; then
    maintainer=("-DZORVIK_MAINTAINER=$ZORVIK_MAINTAINER")
fi
zorvik_configure "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${maintainer[@]}"
cmake --build "$build" --target zorvik zorvik_man zorvik_changelog -j2

bash "$root/scripts/validate_packaging.sh" "$build" >&2

rm -f "$build"/zorvik_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/zorvik_*.deb)
if command -v lintian >/dev/null; then
    bash "$root/scripts/lintian_package.sh" "$build" "$deb" >&2
else
    echo "note: lintian is not installed, so the package was not checked with it" >&2
fi
echo "$deb"
