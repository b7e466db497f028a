#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the Debian package with lintian, Debian's own package checker: fails on any error or
# warning. Run by scripts/package.sh on the package it made, and by the test suite, which has
# CPack make one from its build in a folder of its own.
# Usage: lintian_package.sh BUILD_DIR [PACKAGE.deb]      exit 77 when lintian is not installed
set -euo pipefail
build=${1:?usage: lintian_package.sh BUILD_DIR [PACKAGE.deb]}
deb=${2:-}

command -v lintian >/dev/null || { echo "SKIP: lintian is not installed" >&2; exit 77; }

if [[ -z $deb ]]; then
    if [[ ! -f $build/CPackConfig.cmake ]]; then
        echo "FAIL: no CPack configuration in $build" >&2
        exit 1
    fi
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    (cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) ||
        { cat "$work/cpack.log" >&2; echo "FAIL: CPack made no package" >&2; exit 1; }
    deb=$(find "$work" -maxdepth 1 -name 'zorvik_*.deb' | head -n 1)
    [[ -n $deb ]] || { echo "FAIL: CPack made no package in $work" >&2; exit 1; }
fi

echo "== lintian $(basename "$deb")"
# lintian says so when it runs as root; that is no finding about the package.
status=0
lintian --fail-on error,warning "$deb" 2> >(grep -v 'running with root privileges' >&2) || status=$?
if ((status != 0)); then
    echo "FAIL: lintian found errors or warnings in $(basename "$deb")" >&2
    exit 1
fi
echo "lintian: no errors, no warnings"
