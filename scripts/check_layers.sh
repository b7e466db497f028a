#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a file of src/ includes a header of a folder that comes later in the layers table
# of docs/architecture.md than its own: a folder uses only the folders above it in that list
# (folders on one row, such as music/ and quote/, use neither of each other). A folder of src/
# missing from the table fails too, so the table stays true.
# Usage: check_layers.sh [ROOT]   (default: this checkout)
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
table="$root/docs/architecture.md"
[ -f "$table" ] || { echo "check_layers: no $table" >&2; exit 2; }

# One line per folder: "<row> <folder>", in the table's order.
floors="$(awk -F'|' '
    /^## / { in_layers = ($0 ~ /^## Layers/) }
    in_layers && $2 ~ /^ *[0-9]+ *$/ {
        row++
        cell = $3
        while (match(cell, /`[a-z_\/]+\/`/)) {
            print row, substr(cell, RSTART + 1, RLENGTH - 3)
            cell = substr(cell, RSTART + RLENGTH)
        }
    }' "$table")"
[ -n "$floors" ] || { echo "check_layers: no layers table in $table" >&2; exit 2; }

cd "$root"
find src -name '*.h' -o -name '*.cpp' | LC_ALL=C sort | awk -v floors="$floors" '
    BEGIN {
        n = split(floors, lines, "\n")
        for (i = 1; i <= n; i++) {
            split(lines[i], f, " ")
            row[f[2]] = f[1]
        }
    }
    # The folder of the table a path lies in: the longest one that holds it.
    function folder_of(path,    best, dir) {
        best = ""
        for (dir in row) {
            if (index(path, dir "/") == 1 && length(dir) > length(best)) {
                best = dir
            }
        }
        return best
    }
    {
        file = $0
        own = folder_of(substr(file, 5))
        if (own == "") {
            printf "%s: its folder is not in the layers table of docs/architecture.md\n", file
            bad = 1
            next
        }
        line_number = 0
        while ((getline text < file) > 0) {
            line_number++
            if (text !~ /^[ \t]*#[ \t]*include[ \t]*"/) {
                continue
            }
            header = text
            sub(/^[^"]*"/, "", header)
            sub(/".*$/, "", header)
            used = folder_of(header)
            if (used == "" || used == own) {
                continue
            }
            if (row[used] >= row[own]) {
                printf "%s:%d: %s/ includes \"%s\", of %s/, which is not above it in the layers\n",
                       file, line_number, own, header, used
                bad = 1
            }
        }
        close(file)
    }
    END { exit bad }'
