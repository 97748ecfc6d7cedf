#!/usr/bin/env bash
# The test pack made from this build, as a Windows machine gets it: packed by
# tools/package-tests.sh, unpacked into a fresh folder, and run by its own
# runner on the quick selection under Wine, in a Wine prefix of its own where
# the pack is drive P: and there is no drive Z:, so no test can reach the
# build tree: a file the pack lacks or a path of the build machine a test
# still uses fails here. Then the runner must report a broken program as a
# failure, and the forge's workflow must call the runner the pack holds.
# Usage: pack_test.sh BUILD-DIR SCRATCH-DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
scratch="$2"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"

fail() {
  echo "testpack: $*" >&2
  exit 1
}

export BIOSUPDATE_WINEPREFIX="$scratch/wineprefix"
stop_wine() {
  WINEPREFIX="$BIOSUPDATE_WINEPREFIX" wineserver -k >/dev/null 2>&1 || true
}
trap stop_wine EXIT
stop_wine
rm -rf "$scratch"
mkdir -p "$scratch/unpacked"

"$root/tools/package-tests.sh" --no-build --output "$scratch/dist" "$build"
zips=("$scratch"/dist/BIOSUpdate-tests-*.zip)
[ ${#zips[@]} -eq 1 ] && [ -f "${zips[0]}" ] || fail "no single pack in $scratch/dist"
(cd "$scratch/dist" && sha256sum --quiet -c ./*.sha256) || fail "the pack's checksum does not match"
(cd "$scratch/unpacked" && cmake -E tar xf "${zips[0]}")
packs=("$scratch"/unpacked/BIOSUpdate-tests-*)
pack="${packs[0]}"
for file in run-tests.cmd RunTests.exe README.txt pack.ini programs.txt selection/quick.txt selection/system.txt; do
  [ -f "$pack/$file" ] || fail "the pack has no $file"
done

python3 "$here/check_workflow.py" "$root/.github/workflows/windows.yml" "$here" "$pack" ||
  fail "the Windows workflow does not call the pack's runner"

# A prefix of its own: drive P: is the pack, drive Z: (the host's root) is gone.
"$build/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1 || true
ln -sfn "$pack" "$BIOSUPDATE_WINEPREFIX/dosdevices/p:"
rm -f "$BIOSUPDATE_WINEPREFIX/dosdevices/z:"
if "$build/wine-run.sh" cmd /c 'if exist Z:\ (exit 1) else (exit 0)' >/dev/null 2>&1; then :; else
  fail "drive Z: is still there: the test would see the build tree"
fi

status=0
"$build/wine-run.sh" cmd /c 'P:\run-tests.cmd' /quick || status=$?
summary="$pack/results/admin/summary.txt"
[ -f "$summary" ] || fail "the runner wrote no summary"
[ "$status" -eq 0 ] || fail "the quick selection failed (exit code $status): $summary"
grep -q '^RESULT: PASS' "$summary" || fail "the summary does not say PASS"
while IFS=$'\t' read -r name _ _; do
  case "$name" in '#'*|'') continue ;; esac
  [ -f "$pack/results/admin/$name.xml" ] || fail "$name wrote no results"
  grep -q "^PASS  $name: " "$summary" || fail "the summary has no PASS line for $name"
done < <(tr -d '\r' <"$pack/programs.txt")
# Under Wine the contracts that only Windows shows skip, each by name.
grep -q '^  contract_tests  PrivateFolder\..*Wine cannot show this' "$summary" ||
  fail "the summary does not name the contract tests' skips under Wine"

# A program that cannot start fails the run, and the summary says which.
rm -f "$(find "$pack/tree" -name contract_tests.exe)"
status=0
"$build/wine-run.sh" cmd /c 'P:\run-tests.cmd' /quick /only:contract_tests >/dev/null || status=$?
[ "$status" -eq 1 ] || fail "a missing program did not fail the run (exit code $status)"
grep -q '^FAIL  contract_tests: .*did not start' "$summary" || fail "the summary does not name the failed program"
grep -q '^RESULT: FAIL (1 of 1 programs: contract_tests)' "$summary" || fail "the summary does not say FAIL"
echo "testpack: the pack passed its quick selection under Wine without the build tree"
