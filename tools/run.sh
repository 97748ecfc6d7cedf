#!/usr/bin/env bash
# Builds everything, lays out the kit with the simulated board, makes the ME
# interface driver look installed in the kit's Wine prefix and starts the tool
# from the kit folder:
# - with $DISPLAY set, in a real window on that display, until it is left;
# - without, under a private Xvfb, walking through the tool's screens (start,
#   file chosen, flashing, completion, a failure, the notice without the ME
#   driver, and the start screen in Thai and in Japanese) on the demo board as
#   it came, saving a picture of each as PNG under <build>/screens/ and
#   printing their paths (tools/screens.sh keeps them for the README).
# Usage: tools/run.sh [build-dir]   (default: build)
# The Wine prefix is <build>/wineprefix, or $BIOSUPDATE_WINEPREFIX when set.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"
prefix="${BIOSUPDATE_WINEPREFIX:-$build/wineprefix}"

"$root/tools/bootstrap.sh"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" >/dev/null
cmake --build "$build" -j "$(nproc)"
cmake --build "$build" --target kit
kit="$(sed -n 's/^KIT_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")"
if [ ! -f "$kit/BIOSUpdate.exe" ]; then
  echo "run: the kit in $kit has no BIOSUpdate.exe" >&2
  exit 1
fi

# The build's runner makes the prefix on its first use (and starts the
# private Xvfb when there is no display); the registry script needs it.
"$build/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1 || true
"$root/tools/set-me-driver.sh" --prefix "$prefix" set

# Wine shows the host's root folder as drive Z:.
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

cd "$kit"
if [ -n "${DISPLAY:-}" ]; then
  echo "run: BIOSUpdate.exe from $kit on display $DISPLAY (board: board.ini, journal: simulator.log)"
  exec "$build/wine-run.sh" "$kit/BIOSUpdate.exe"
fi

walk="$build/tests/e2e/screen_walk.exe"
if [ ! -f "$walk" ]; then
  echo "run: no screen walk program at $walk" >&2
  exit 1
fi
# The private Xvfb and the prefix's server go when the walk is over.
trap '"$root/tools/stop-wine.sh" "$build"' EXIT
# The walk needs the demo board as it came: its flash takes long enough to
# show the flashing view.
cmake --build "$build" --target kit_reset_board >/dev/null
screens="$build/screens"
rm -rf "$screens"
mkdir -p "$screens"
echo "run: walking BIOSUpdate.exe in $kit through its screens (about two minutes)"
"$build/wine-run.sh" "$walk" "$(winpath "$kit")" "$(winpath "$screens")" | while IFS= read -r name; do
  echo "$screens/${name%$'\r'}"
done
echo "run: the programs the tool ran are in $kit/simulator.log"
