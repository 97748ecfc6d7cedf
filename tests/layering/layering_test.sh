#!/usr/bin/env bash
# The layering check passes on this tree and refuses, on copies of it, each
# kind of climbing include: the engine including the window, a front end
# including the other, the window including the entry, a relative climb.
set -u
root="$(cd "$(dirname "$0")/../.." && pwd)"
check="$root/tools/check-layers.sh"
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

"$check" "$root" || fail "the tree as it is should keep its layers"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# file to plant in | include planted
cases=(
  "update/UpdateRun.cpp|app/MainForm.h"
  "update/FlashGuards.h|app/Texts.h"
  "quiet/QuietRun.cpp|app/UpdateWorker.h"
  "app/Controller.cpp|quiet/QuietRun.h"
  "app/MainForm.cpp|main/Nothing.h"
  "platform/Forms.cpp|support/QoMultiLangDll.h"
  "gui/graphics/image.cpp|gui/controls/GsButton.h"
  "update/UpdateRun.cpp|../app/MainForm.h"
)
for c in "${cases[@]}"; do
  file=${c%%|*}
  include=${c#*|}
  rm -rf "$scratch/src"
  cp -r "$root/src" "$scratch/src"
  printf '#include "%s"\n' "$include" >>"$scratch/src/$file"
  if out=$("$check" "$scratch" 2>&1); then
    fail "src/$file including $include passed"
  elif [[ "$out" != *"src/$file"* ]]; then
    fail "src/$file including $include was refused without naming the file: $out"
  fi
done
# A file outside every room is refused too.
rm -rf "$scratch/src"
cp -r "$root/src" "$scratch/src"
mkdir -p "$scratch/src/newroom"
echo '#include "platform/Types.h"' >"$scratch/src/newroom/Thing.cpp"
"$check" "$scratch" >/dev/null 2>&1 && fail "a file in no room passed"

echo "$(( ${#cases[@]} + 2 - failures )) passed, $failures failed"
[ $failures -eq 0 ]
