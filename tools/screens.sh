#!/usr/bin/env bash
# Makes the README's pictures of the tool's screens again: walks the tool
# through its screens under a private Xvfb (tools/run.sh without a display:
# start, file chosen, flashing, completion, failure, the notice without the
# ME driver, the start screen in Thai and in Japanese) and stores each
# picture in docs/screens/, reduced to a palette so the files stay small.
# Usage: tools/screens.sh [build-dir]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"

env -u DISPLAY "$root/tools/run.sh" "$build"

out="$root/docs/screens"
mkdir -p "$out"
rm -f "$out"/*.png
for picture in "$build"/screens/*.png; do
  # No time stamps: the same screens give the same files.
  convert "$picture" -strip -colors 128 "PNG8:$out/$(basename "$picture")"
done
echo "screens: the pictures are in $out"
ls -l "$out"
