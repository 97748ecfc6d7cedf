#!/usr/bin/env bash
# Builds and runs every benchmark under Wine; each prints its own ratios.
# Usage: tools/bench.sh [build-dir]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
"$root/tools/bootstrap.sh"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)"
for exe in "$build"/bench/*_bench.exe; do
  echo "== $(basename "$exe")"
  "$build/wine-run.sh" "$exe"
done
"$root/tools/stop-wine.sh" "$build"
