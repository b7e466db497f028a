#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The layering check: passes on this tree, and on a small tree of its own fails for each kind
# of wrong include and passes for the right ones.
set -euo pipefail
root="$1"
check="$root/scripts/check_layers.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

bash "$check" "$root" || { echo "FAIL: this tree breaks its own layers"; failures=1; }

# Rows: low, then low/ui (a folder inside another, a row of its own), then mid and side on one
# row, then top.
fixture() {
    rm -rf "$work/tree"
    mkdir -p "$work/tree/docs" "$work/tree/src"/{low/ui,mid,side,top}
    cat >"$work/tree/docs/architecture.md" <<'TABLE'
# Architecture
## Layers
| # | folder | target |
|---|---|---|
| 1 | `low/` | low |
| 1 | `low/ui/` | low ui |
| 2 | `mid/`, `side/` | mid and side |
| 3 | `top/` | top |
## Other
| 9 | `nowhere/` | not a layer |
TABLE
    for f in low/a.h low/ui/w.h mid/m.h side/s.h top/t.h; do
        echo '#pragma once' >"$work/tree/src/$f"
    done
}

# expect <pass|fail> <what> <file> <line to add>
expect() {
    local want="$1" what="$2" file="$3" line="$4"
    fixture
    mkdir -p "$(dirname "$work/tree/src/$file")"
    printf '%s\n' "$line" >>"$work/tree/src/$file"
    local got=pass
    bash "$check" "$work/tree" >"$work/out" 2>&1 || got=fail
    if [ "$got" != "$want" ]; then
        echo "FAIL: $what: expected $want, got $got"
        cat "$work/out"
        failures=1
    elif [ "$got" = fail ] && ! grep -q "^src/$file" "$work/out"; then
        echo "FAIL: $what: the report does not name src/$file"
        cat "$work/out"
        failures=1
    fi
}

expect pass "a lower folder"              top/t.cpp  '#include "mid/m.h"'
expect pass "its own folder"              mid/x.cpp  '#include "mid/m.h"'
expect pass "a folder's parent above it" low/ui/w.cpp '#include "low/a.h"'
expect pass "a system header"             low/a.cpp  '#include <string>'
expect fail "a higher folder"             low/a.cpp  '#include "top/t.h"'
expect fail "a folder's own subfolder below it" low/a.cpp '#include "low/ui/w.h"'
expect fail "a folder on the same row"    mid/x.cpp  '#include "side/s.h"'
expect fail "from a header too"           mid/m.h    '#  include "top/t.h"'
expect fail "a folder not in the table"   extra/e.cpp '#include "low/a.h"'

exit $failures
