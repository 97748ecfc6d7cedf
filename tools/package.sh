#!/usr/bin/env bash
# Builds the release package dist/BIOSUpdate-<version>.zip from the shipped
# 32-bit build: BIOSUpdate.exe, QoMultiLang.dll, Pixlode.dll, Tintwork.dll,
# Language\ and resource\, and BoardMakerFiles.txt, which names the programs
# and files the board maker adds and where they go. None of the simulator's
# stand-ins. The version is the tool's own (src/app/Version.cmake).
# Usage: tools/package.sh [build-dir]   (default: build; the 32-bit tree is <build>/i686)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
tree="$build/i686"

"$root/tools/bootstrap.sh"
# The same 32-bit tree, with the same settings, that the development build
# makes for the shipped kit and its tests (kit/Shipped.cmake).
cmake -S "$root" -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$tree" -j "$(nproc)" --target release_zip
version="$(sed -n 's/^BIOSUPDATE_VERSION:[A-Z]*=//p' "$tree/CMakeCache.txt")"
zip="$root/dist/BIOSUpdate-$version.zip"
echo "package: $zip"
(cd "$root/dist" && cmake -E tar tf "$zip")
