#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a C++ file git tracks is not formatted by the committed .clang-format; lists each
# such file with the fix. clang-format 14 is Debian 12's (CLANG_FORMAT picks another binary).
# Usage: check_format.sh [ROOT]   (default: this checkout)
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
clang_format="${CLANG_FORMAT:-clang-format}"
cd "$root"
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
[ ${#files[@]} -gt 0 ] || exit 0
# One run over every file; each misformatted place is reported as "file:line:col: error: ...".
report="$("$clang_format" --dry-run --Werror --style=file "${files[@]}" 2>&1)" && exit 0
unformatted="$(printf '%s\n' "$report" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)"
if [ -z "$unformatted" ]; then
    printf '%s\n' "$report" >&2 # clang-format itself failed
    exit 2
fi
printf '%s: not formatted (clang-format -i %s)\n' $(printf '%s\n' "$unformatted" | sed 's/.*/& &/')
exit 1
