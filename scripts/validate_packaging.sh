#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the desktop integration files with their own validators: the desktop entry
# (desktop-file-validate), the AppStream metadata (appstreamcli validate) and the man page
# (man --warnings). Run by scripts/package.sh and by the test suite.
# Usage: validate_packaging.sh BUILD_DIR      exit 77 when a validator is not installed
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build=${1:?usage: validate_packaging.sh BUILD_DIR}

for tool in desktop-file-validate appstreamcli man; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed" >&2; exit 77; }
done

echo "== desktop-file-validate packaging/zorvik.desktop"
desktop-file-validate "$root/packaging/zorvik.desktop"

# The component's ID is the desktop file's name, not a reverse-DNS name: no domain is ours.
echo "== appstreamcli validate zorvik.metainfo.xml"
appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info \
    "$build/packaging/zorvik.metainfo.xml"

echo "== man --warnings zorvik.1"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$build/packaging/zorvik.1" 2>&1 >/dev/null)
if [[ -n $warnings ]]; then
    echo "$warnings" >&2
    exit 1
fi
echo "man page: no warnings"
