#!/usr/bin/env bash
# Brings the language catalogues up to date after a text of the tool changed:
# builds the template BIOSUpdate.pot from src/app/Texts.inc, keeps a copy
# beside the catalogues for translators' tools, and merges it into every
# catalogue with msgmerge. A changed English text keeps its old translation
# marked fuzzy, with the old English beside it (#|), so the translator sees
# what changed; the tool shows the English text until the mark is removed.
# A new text arrives untranslated; a removed one leaves the catalogue.
# Usage: tools/update-catalogues.sh [build-dir]   (default: build)
#        tools/update-catalogues.sh --template POT --catalogues DIR
#          merges a template made elsewhere into the catalogues in DIR
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
language="$root/siblings/QoMultiLang/Language"

if [ "${1:-}" = "--template" ]; then
  if [ $# -ne 4 ] || [ "$3" != "--catalogues" ]; then
    echo "usage: $0 --template POT --catalogues DIR" >&2
    exit 2
  fi
  template="$2"
  language="$4"
  cp "$template" "$language/BIOSUpdate.pot"
else
  build="${1:-$root/build}"
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" >/dev/null
  fi
  cmake --build "$build" --target texts_template >/dev/null
  cp "$build/BIOSUpdate.pot" "$language/BIOSUpdate.pot"
fi

for catalogue in "$language"/*.po; do
  msgmerge --quiet --update --backup=none --previous "$catalogue" "$language/BIOSUpdate.pot"
  # Texts the tool no longer has would stay as obsolete (#~) entries.
  msgattrib --no-obsolete --output-file="$catalogue" "$catalogue"
  printf '%s: ' "$(basename "$catalogue")" >&2
  msgfmt --check --statistics --output-file=/dev/null "$catalogue"
done
