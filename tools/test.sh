#!/usr/bin/env bash
# Builds everything and runs every test program under Wine, saying what each
# stage cost. The build is the fast 64-bit development build, which also
# builds the shipped 32-bit tool, its libraries and the 32-bit test program
# in <build>/i686 and lays out the shipped kit (kit/Shipped.cmake). Most tests
# run as 64-bit programs at full speed; shipped_tests (32-bit) and
# e2e_shipped_tests (on the shipped kit) run 32-bit code, emulated where the
# kernel cannot execute it (tools/bootstrap.sh). All of them share the
# build's one Wine prefix.
# Usage: tools/test.sh [build-dir]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"

started=$SECONDS
stage() {
  echo "test: $1: $((SECONDS - started)) s" >&2
  started=$SECONDS
}

"$root/tools/bootstrap.sh"
stage "bootstrap"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" >/dev/null
# The first Wine start makes the prefix, both its halves; later ones are
# cheap. (The build runs Wine too: it makes the sample capsules.)
"$build/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1 || true
stage "Wine prefix"
cmake --build "$build" -j "$(nproc)"
stage "build (64-bit and 32-bit)"

status=0
ctest --test-dir "$build" --output-on-failure || status=$?
stage "tests"
"$root/tools/stop-wine.sh" "$build"
exit $status
