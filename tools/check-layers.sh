#!/usr/bin/env bash
# Refuses an include that climbs: each room of src/ may include only itself
# and the rooms below it (README, "Layout"). The entry sits above both front
# ends, the front ends never include each other, and the engine knows no
# window. Prints each climbing include as file:line and exits 1; 0 when the
# tree keeps its layers. A source file outside every room is refused too.
# Usage: tools/check-layers.sh [source-root]   (default: this checkout)
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"

# room: the rooms its files may include besides itself.
rooms='
platform:
gui/graphics:platform
gui/Painter:gui/graphics platform
gui/controls:gui/Painter gui/graphics platform
support:gui/controls gui/Painter gui/graphics platform
update:support platform
quiet:update support platform
app:update support gui/controls gui/Painter gui/graphics platform
main:app quiet update support platform
'

cd "$root/src"
# One pass: every source file with its include lines, judged in awk.
find . -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' -o -name '*.rc' -o -name '*.in' \) -print0 |
  xargs -0 awk -v rooms="$rooms" '
    BEGIN {
      n = split(rooms, lines, "\n")
      for (i = 1; i <= n; i++) {
        if (lines[i] == "") continue
        split(lines[i], parts, ":")
        allowed[parts[1]] = " " parts[1] " " parts[2] " "
        known[++count] = parts[1]
      }
      status = 0
      checked = 0
    }
    # The room of a path below src/ ("gui/controls/GsButton.h" -> gui/controls).
    function room_of(path,   p, k) {
      k = split(path, p, "/")
      if (k < 2) return ""
      if (p[1] == "gui" && k >= 3) return "gui/" p[2]
      return p[1]
    }
    FNR == 1 {
      file = substr(FILENAME, 3)
      own = room_of(file)
      if (!(own in allowed)) {
        own = ""
        if (file ~ /\.(h|cpp)$/) {
          print "src/" file ": in no room of the layering (tools/check-layers.sh)" > "/dev/stderr"
          status = 1
        }
      }
    }
    own != "" && /^[ \t]*#[ \t]*include[ \t]+"/ {
      include = $0
      sub(/^[^"]*"/, "", include)
      sub(/".*$/, "", include)
      checked++
      if (include ~ /\.\./) {
        print "src/" file ":" FNR ": climbs by a relative path: " include > "/dev/stderr"
        status = 1
        next
      }
      target = room_of(include)
      if (target != "" && index(allowed[own], " " target " ") == 0) {
        print "src/" file ":" FNR ": src/" own " may not include " include " (allowed:" allowed[own] ")" > "/dev/stderr"
        status = 1
      }
    }
    END {
      if (checked == 0) {
        print "check-layers: no includes found under src" > "/dev/stderr"
        status = 1
      }
      exit status
    }'
