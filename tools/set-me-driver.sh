#!/usr/bin/env bash
# Makes the Intel ME interface driver look installed (or not) to the tool in
# a Wine prefix, by the registry value the tool reads: "MEIVersion" under
# HKLM\Software\Intel\AMT (or ...\ME). A 64-bit tool reads these keys; a
# 32-bit tool on 64-bit Windows reads their Software\Wow6432Node forms.
#
# Usage: tools/set-me-driver.sh [--prefix DIR] set [VERSION] [--key AMT|ME] [--view 64|32|both]
#        tools/set-me-driver.sh [--prefix DIR] remove
#        tools/set-me-driver.sh [--prefix DIR] show
#
# set     writes MEIVersion (REG_SZ, default 11.8.50.3425) under the chosen key
#         (default AMT) in the chosen views (default both); with --key ME the
#         AMT key is made too (empty), since the tool gives up without it
# remove  deletes MEIVersion from AMT and ME in both views; the keys stay
# show    lists what is there
# The prefix is --prefix, else $BIOSUPDATE_WINEPREFIX, else build/wineprefix.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
prefix="${BIOSUPDATE_WINEPREFIX:-$root/build/wineprefix}"
action="" version="11.8.50.3425" key="AMT" view="both"

usage() { sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix="${2:?}"; shift 2 ;;
    --key) key="${2:?}"; shift 2 ;;
    --view) view="${2:?}"; shift 2 ;;
    set|remove|show) action="$1"; shift
      if [ "$action" = set ] && [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then version="$1"; shift; fi ;;
    -h|--help) usage ;;
    *) echo "set-me-driver: unexpected '$1'" >&2; usage ;;
  esac
done
[ -n "$action" ] || usage
case "$key" in AMT|ME) ;; *) echo "set-me-driver: --key is AMT or ME" >&2; exit 2 ;; esac
case "$view" in 64|32|both) ;; *) echo "set-me-driver: --view is 64, 32 or both" >&2; exit 2 ;; esac
# Never makes a prefix: a wrong path must not grow a fresh Windows tree.
if [ ! -d "$prefix" ] || [ ! -e "$prefix/system.reg" ]; then
  echo "set-me-driver: no Wine prefix at $prefix (run a program of the build first, or give --prefix)" >&2
  exit 1
fi

export WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all}"
WINE="${WINE:-/usr/lib/wine/wine64}"
reg() { "$WINE" reg "$@"; }

views=()
case "$view" in 64) views=("Software") ;; 32) views=("Software\\Wow6432Node") ;;
  both) views=("Software" "Software\\Wow6432Node") ;; esac

case "$action" in
  set)
    for base in "${views[@]}"; do
      if [ "$key" = ME ]; then reg add "HKLM\\$base\\Intel\\AMT" /f >/dev/null; fi
      reg add "HKLM\\$base\\Intel\\$key" /v MEIVersion /t REG_SZ /d "$version" /f >/dev/null
    done ;;
  remove)
    for base in "Software" "Software\\Wow6432Node"; do
      for k in AMT ME; do
        reg delete "HKLM\\$base\\Intel\\$k" /v MEIVersion /f >/dev/null 2>&1 || true
      done
    done ;;
  show)
    for base in "Software" "Software\\Wow6432Node"; do
      for k in AMT ME; do
        value=$(reg query "HKLM\\$base\\Intel\\$k" /v MEIVersion 2>/dev/null | tr -d '\r' |
                awk '$1 == "MEIVersion" { print $3 }') || true
        echo "HKLM\\$base\\Intel\\$k MEIVersion: ${value:-(none)}"
      done
    done ;;
esac
