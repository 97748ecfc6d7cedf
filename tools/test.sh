#!/usr/bin/env bash
# Builds everything for 32-bit Windows and runs every test program under Wine.
# Usage: tools/test.sh [build-dir]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"

"$root/tools/bootstrap.sh"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" >/dev/null
cmake --build "$build" -j "$(nproc)"

status=0
ctest --test-dir "$build" --output-on-failure || status=$?
"$root/tools/stop-wine.sh" "$build"
exit $status
