#!/usr/bin/env bash
# Ends the wineserver and the private Xvfb that runs of a build left behind.
build="${1:?build dir}"
WINEPREFIX="$build/wineprefix" wineserver -k >/dev/null 2>&1 || true
if [ -f "$build/xvfb.pid" ]; then
  kill "$(cat "$build/xvfb.pid")" 2>/dev/null || true
  rm -f "$build/xvfb.pid" "$build/xvfb.display"
fi
exit 0
