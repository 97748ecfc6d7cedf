#!/usr/bin/env bash
# Builds everything, checks that the 32-bit kit still builds, and runs every
# test program under Wine (as 64-bit programs: this machine cannot execute 32-bit code).
# Usage: tools/test.sh [build-dir]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"

"$root/tools/bootstrap.sh"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" >/dev/null
cmake --build "$build" -j "$(nproc)"

# The shipped kit is 32-bit. This machine cannot run 32-bit code, but the
# 32-bit tool and its libraries must keep building, warning for warning.
cmake -S "$root" -B "$build-i686" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$build-i686" -j "$(nproc)" --target BIOSUpdate QoMultiLang Pixlode Tintwork

status=0
ctest --test-dir "$build" --output-on-failure || status=$?
"$root/tools/stop-wine.sh" "$build"
exit $status
