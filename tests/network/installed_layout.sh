#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The installed program finds its network part: the build installed (stripped, as the package
# is) into a temporary prefix, a program linked as zorvik is copied beside it and opens the
# part from there, with no help from the environment.
# Usage: installed_layout.sh BUILD_DIR CHECK_PROGRAM
set -euo pipefail
build=${1:?usage: installed_layout.sh BUILD_DIR CHECK_PROGRAM}
check=${2:?usage: installed_layout.sh BUILD_DIR CHECK_PROGRAM}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" --strip >"$prefix/install.log" ||
    { cat "$prefix/install.log" >&2; exit 1; }
[[ -x $prefix/bin/zorvik ]] || { echo "FAIL: no bin/zorvik in the installed tree" >&2; exit 1; }
cp "$check" "$prefix/bin/"
env -u LD_LIBRARY_PATH "$prefix/bin/$(basename "$check")"
