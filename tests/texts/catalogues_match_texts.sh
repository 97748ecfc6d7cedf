#!/usr/bin/env bash
# The catalogues hold exactly the tool's texts: the template beside them is
# the one the build makes from src/app/Texts.inc, and every catalogue has an
# entry (translated or not) for each text of the template and none for a
# text the tool no longer has. Fails with what is missing or left over, and
# how to mend it (tools/update-catalogues.sh).
# Usage: catalogues_match_texts.sh <built BIOSUpdate.pot> <Language folder>
set -uo pipefail
built="$1"
language="$2"
status=0

if ! cmp -s "$built" "$language/BIOSUpdate.pot"; then
  echo "BIOSUpdate.pot beside the catalogues is not the one made from Texts.inc:"
  diff "$language/BIOSUpdate.pot" "$built" | head -40
  status=1
fi

shopt -s nullglob
catalogues=("$language"/*.po)
if [ ${#catalogues[@]} -eq 0 ]; then
  echo "no catalogue in $language"
  exit 1
fi
for catalogue in "${catalogues[@]}"; do
  # The entries only one of the two files has; obsolete ones (#~) are
  # comments to every reader.
  unique=$(msgcomm --unique --no-wrap "$catalogue" "$built" | msgattrib --no-obsolete --no-wrap | grep '^msgid "' |
           grep -v '^msgid ""$')
  if [ -n "$unique" ]; then
    echo "$(basename "$catalogue") and the tool's texts differ in:"
    echo "$unique"
    status=1
  fi
done
if [ $status -ne 0 ]; then
  echo "Run tools/update-catalogues.sh to bring the catalogues up to date."
fi
exit $status
