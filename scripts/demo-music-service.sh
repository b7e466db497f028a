#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds and starts the demo music-search service on 127.0.0.1 (plain http), for trying the
# song page without a service of one's own. It prints its address, then serves until Ctrl+C:
#
#     ./scripts/demo-music-service.sh [--port N] [--expire-after SECONDS]
#     ./scripts/run.sh --music-service http://127.0.0.1:PORT/music     (another terminal)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZORVIK_BUILD_DIR:-$root/build}"
source "$root/scripts/deps.sh"
zorvik_configure "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target zorvik_demo_music_service -j2 >/dev/null
exec "$build/tests/support/zorvik_demo_music_service" "$@"
