#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The formatting check: passes on this tree, fails on a tracked file the committed
# .clang-format would change (naming it), and leaves untracked files alone.
set -euo pipefail
root="$1"
check="$root/scripts/check_format.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

bash "$check" "$root" || { echo "FAIL: this tree is not formatted"; failures=1; }

git init -q "$work/tree"
cp "$root/.clang-format" "$work/tree/"
printf 'int answer() {\n    return 42;\n}\n' >"$work/tree/good.cpp"
printf 'int  answer( ) {return 42;}\n' >"$work/tree/scratch.cpp" # untracked
git -C "$work/tree" add .clang-format good.cpp
bash "$check" "$work/tree" >"$work/out" 2>&1 ||
    { echo "FAIL: a formatted tree, or an untracked file, failed the check"; cat "$work/out"; failures=1; }

printf 'struct  S{int a;};\n' >"$work/tree/bad.h"
git -C "$work/tree" add bad.h
if bash "$check" "$work/tree" >"$work/out" 2>&1; then
    echo "FAIL: a misformatted tracked file passed the check"
    failures=1
elif ! grep -q '^bad.h: not formatted' "$work/out" || grep -q 'good.cpp' "$work/out"; then
    echo "FAIL: the report should name bad.h alone"
    cat "$work/out"
    failures=1
fi

exit $failures
