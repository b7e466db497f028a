#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the icon and the about page's banner from their SVG sources into the PNG files the
# build uses (the icon at every installed size, the banner at 1x and 2x). Run it after editing
# packaging/icons/zorvik.svg or src/app/resources/banner.svg, and commit the PNG files.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing (librsvg2-bin)" >&2; exit 1; }
for size in 16 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" "$root/packaging/icons/zorvik.svg" \
        -o "$root/packaging/icons/zorvik-$size.png"
done
banner="$root/src/app/resources/banner"
rsvg-convert -w 340 -h 56 "$banner.svg" -o "$banner.png"
rsvg-convert -w 680 -h 112 "$banner.svg" -o "$banner@2x.png"
