#!/usr/bin/env bash
# Builds everything, lays out a kit with the simulated board, makes the ME
# interface driver look installed in the build's Wine prefix and starts the
# tool from the kit folder:
# - with $DISPLAY set, in a real window on that display, until it is left;
# - without, under a private Xvfb, walking through the tool's screens (start,
#   file chosen, flashing, completion, a failure, the notice without the ME
#   driver, and the start screen in Thai and in Japanese) on the demo board as
#   it came, saving a picture of each as PNG under <build>/screens/ and
#   printing their paths (tools/screens.sh keeps them for the README).
# The kit is the shipped one (<build>/BIOSUpdate32: the 32-bit tool and
# libraries, emulated here where the kernel cannot execute 32-bit code), or
# with --dev the 64-bit development kit (<build>/BIOSUpdate), at full speed.
# Usage: tools/run.sh [--dev] [build-dir]   (default: build)
# The Wine prefix is <build>/wineprefix, or $BIOSUPDATE_WINEPREFIX when set.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dev=0
if [ "${1:-}" = "--dev" ]; then
  dev=1
  shift
fi
build="${1:-$root/build}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"
prefix="${BIOSUPDATE_WINEPREFIX:-$build/wineprefix}"
if [ $dev -eq 1 ]; then
  kit_target=kit kit_variable=KIT_DIR what="the 64-bit development kit"
else
  kit_target=shipped_kit kit_variable=SHIPPED_KIT_DIR what="the shipped 32-bit kit"
fi

"$root/tools/bootstrap.sh"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" >/dev/null
cmake --build "$build" -j "$(nproc)"
cmake --build "$build" --target "$kit_target"
kit="$(sed -n "s/^$kit_variable:[A-Z]*=//p" "$build/CMakeCache.txt")"
if [ ! -f "$kit/BIOSUpdate.exe" ]; then
  echo "run: the kit in $kit has no BIOSUpdate.exe" >&2
  exit 1
fi

# The build's runner makes the prefix on its first use (and starts the
# private Xvfb when there is no display); the registry script needs it.
if [ ! -f "$prefix/.made" ]; then
  echo "run: making the Wine prefix $prefix (once; its 32-bit half is emulated here, about a minute)"
fi
"$build/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1 || true
"$root/tools/set-me-driver.sh" --prefix "$prefix" set

# Wine shows the host's root folder as drive Z:.
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

emulated=0
if [ $dev -eq 0 ] && [ -e /proc/sys/fs/binfmt_misc/qemu-i386 ]; then
  emulated=1
  echo "run: $what: 32-bit code, run by qemu's emulator on this machine (slower; tools/run.sh --dev starts the 64-bit kit)"
fi

cd "$kit"
# The tool runs the simulator's stand-ins from its private copy of them; they
# find this kit's board through this variable (simulator/README.md).
export BIOSUPDATE_SIM_BOARD="$(winpath "$kit")"
if [ -n "${DISPLAY:-}" ]; then
  echo "run: BIOSUpdate.exe of $what, from $kit on display $DISPLAY (board: board.ini, journal: simulator.log)"
  if [ $emulated -eq 0 ]; then
    exec "$build/wine-run.sh" "$kit/BIOSUpdate.exe"
  fi
  # Tell what the slow start waits for: the window shows once the tool has
  # drawn its skin and the ME version probe has answered (its journal lines).
  journal_lines=$({ cat simulator.log 2>/dev/null || true; } | wc -l)
  "$build/wine-run.sh" "$kit/BIOSUpdate.exe" &
  tool=$!
  echo "run: waiting for BIOSUpdate.exe: it loads its libraries and skin pictures, then runs the ME version probe (fwprobe64.bat)"
  waited=0
  while kill -0 $tool 2>/dev/null; do
    if tail -n +$((journal_lines + 1)) simulator.log 2>/dev/null | grep -q '^FWUpdLcl.*-probe'; then
      echo "run: the ME version probe has answered after ${waited} s; the window opens now"
      break
    fi
    sleep 5
    waited=$((waited + 5))
    echo "run: still starting (${waited} s): skin and ME version probe"
  done
  wait $tool
  exit $?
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
cmake --build "$build" --target "${kit_target}_reset_board" >/dev/null
screens="$build/screens"
rm -rf "$screens"
mkdir -p "$screens"
if [ $emulated -eq 1 ]; then
  echo "run: walking the 32-bit BIOSUpdate.exe in $kit through its screens (a few minutes: each screen's path is printed when it is saved)"
else
  echo "run: walking BIOSUpdate.exe in $kit through its screens (about two minutes)"
fi
"$build/wine-run.sh" "$walk" "$(winpath "$kit")" "$(winpath "$screens")" | while IFS= read -r name; do
  echo "$screens/${name%$'\r'}"
done
echo "run: the programs the tool ran are in $kit/simulator.log"
