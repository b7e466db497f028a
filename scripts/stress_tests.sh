#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the normal test suite over and over while CPU hogs keep every core busy, to catch tests
# that fail only on a loaded machine. Each test runs until it fails or has passed REPEATS times.
#     scripts/stress_tests.sh [REPEATS (20)] [HOGS (one per core)]
# The suite must be built already (scripts/test.sh or cmake --build build).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZORVIK_BUILD_DIR:-$root/build}"
repeats="${1:-20}"
hogs="${2:-$(nproc)}"
source "$root/scripts/deps.sh"
zorvik_install_deps
stress-ng --cpu "$hogs" --timeout 0 --quiet &
hog=$!
trap 'kill "$hog" 2>/dev/null || true' EXIT
cd "$build"
ctest --repeat until-fail:"$repeats" -j4 --timeout 600 --output-on-failure
