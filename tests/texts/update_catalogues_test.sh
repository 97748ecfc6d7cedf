#!/usr/bin/env bash
# tools/update-catalogues.sh after the list of texts changed, on copies of two
# shipped catalogues: a changed English text keeps its translation marked
# fuzzy with the old English beside it, a new text arrives untranslated, a
# removed one leaves the catalogue, and every other translation stays.
# Usage: update_catalogues_test.sh <built BIOSUpdate.pot> <Language folder> <scratch folder>
set -euo pipefail
built="$1"
language="$2"
scratch="$3"
root="$(cd "$(dirname "$0")/../.." && pwd)"

rm -rf "$scratch"
mkdir -p "$scratch/Language"
cp "$language/de.po" "$language/th.po" "$scratch/Language/"

# The list after an edit: one text reworded, one removed, one added.
sed 's/^msgid "BIOS update fail\."$/msgid "The BIOS update failed."/' "$built" |
  awk -v RS= -v ORS='\n\n' '$0 !~ /\nmsgid "Exit"\n/' >"$scratch/changed.pot"
printf '#. texts::NewText\nmsgid "A new text."\nmsgstr ""\n' >>"$scratch/changed.pot"
grep -q '^msgid "The BIOS update failed."$' "$scratch/changed.pot"
! grep -q '^msgid "Exit"$' "$scratch/changed.pot"

"$root/tools/update-catalogues.sh" --template "$scratch/changed.pot" --catalogues "$scratch/Language" 2>/dev/null

failed=0
check() {
  if ! eval "$2"; then
    echo "$1"
    failed=1
  fi
}
for name in de th; do
  po="$scratch/Language/$name.po"
  old_translation=$(msgattrib --no-wrap "$language/$name.po" | grep -A1 '^msgid "BIOS update fail\."$' | sed -n 's/^msgstr //p')
  fuzzy=$(msgattrib --only-fuzzy --no-wrap "$po")
  check "$name: the reworded text is not fuzzy with its old translation" \
    'grep -qx "msgid \"The BIOS update failed.\"" <<<"$fuzzy" && grep -qxF "msgstr $old_translation" <<<"$fuzzy"'
  check "$name: the old English is not beside the fuzzy entry" \
    'grep -qx "#| msgid \"BIOS update fail.\"" <<<"$fuzzy"'
  check "$name: the new text is not there untranslated" \
    'msgattrib --untranslated --no-wrap "$po" | grep -qx "msgid \"A new text.\""'
  check "$name: the removed text stayed" \
    '! grep -q "msgid \"Exit\"" "$po"'
  # One text removed, one made fuzzy: every other keeps its translation.
  before=$(msgattrib --translated --no-fuzzy --no-wrap "$language/$name.po" | grep -c '^msgid "[^"]')
  kept=$(msgattrib --translated --no-fuzzy --no-wrap "$po" | grep -c '^msgid "[^"]')
  check "$name: $kept translations kept instead of $((before - 2))" '[ "$kept" -eq $((before - 2)) ]'
done
exit $failed
