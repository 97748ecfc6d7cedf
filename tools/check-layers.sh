#!/usr/bin/env bash
# Refuses an include that climbs: each room of src/ may include only itself
# and the rooms below it (README, "Layout"). The entry sits above both front
# ends, the front ends never include each other, and the engine knows no
# window. Prints each climbing include as file:line and exits 1; 0 when the
# tree keeps its layers.
# Usage: tools/check-layers.sh [source-root]   (default: this checkout)
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"

# room: the rooms its files may include (itself first).
declare -A allowed=(
  [platform]="platform"
  [gui/graphics]="gui/graphics platform"
  [gui/Painter]="gui/Painter gui/graphics platform"
  [gui/controls]="gui/controls gui/Painter gui/graphics platform"
  [support]="support gui/controls gui/Painter gui/graphics platform"
  [update]="update support platform"
  [quiet]="quiet update support platform"
  [app]="app update support gui/controls gui/Painter gui/graphics platform"
  [main]="main app quiet update support platform"
)

# The room an include names: "gui/controls/GsButton.h" -> gui/controls,
# "update/UpdateRun.h" -> update; a plain name ("Messages.h") is no room.
room_of() {
  local include=$1
  case "$include" in
    gui/*/*) echo "${include%%/*}/$(cut -d/ -f2 <<<"$include")" ;;
    */*) echo "${include%%/*}" ;;
    *) echo "" ;;
  esac
}

status=0
checked=0
for room in "${!allowed[@]}"; do
  folder="$root/src/$room"
  [ -d "$folder" ] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    include=$(sed -E 's/^[^"]*"([^"]*)".*/\1/' <<<"${rest#*:}")
    checked=$((checked + 1))
    if [[ "$include" == *..* ]]; then
      echo "${file#$root/}:$line: climbs by a relative path: $include" >&2
      status=1
      continue
    fi
    target=$(room_of "$include")
    [ -n "$target" ] || continue
    # An include of a room this room does not know (a test folder, a
    # sibling) is as wrong as one that climbs.
    if [[ " ${allowed[$room]} " != *" $target "* ]]; then
      echo "${file#$root/}:$line: src/$room may not include $include (allowed: ${allowed[$room]})" >&2
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$folder" \
             --include='*.h' --include='*.cpp' --include='*.inc' --include='*.rc' --include='*.in' || true)
done
# A source file outside every room would go unchecked.
while IFS= read -r file; do
  relative=${file#$root/src/}
  known=0
  for room in "${!allowed[@]}"; do
    [[ "$relative" == "$room"/* ]] && known=1
  done
  if [ $known -eq 0 ]; then
    echo "src/$relative: in no room of the layering (tools/check-layers.sh)" >&2
    status=1
  fi
done < <(find "$root/src" -type f \( -name '*.h' -o -name '*.cpp' \))
if [ "$checked" -eq 0 ]; then
  echo "check-layers: no includes found under $root/src" >&2
  exit 1
fi
exit $status
