#!/usr/bin/env bash
# Installs, on a fresh Debian machine, everything the build and the tests need.
# Idempotent: when every package is already there it does nothing.
set -euo pipefail

# Wine runs 64-bit programs only here (see cmake/mingw-x86_64.cmake); the
# i686 compiler builds the 32-bit kit that ships.
packages=(
  wine wine64
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  g++-mingw-w64-i686-posix mingw-w64-i686-dev
  cmake make xvfb xauth x11-apps imagemagick
  googletest
  fonts-dejavu-core fonts-thai-tlwg-ttf fonts-wqy-microhei
  python3 python3-pil
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "bootstrap: installing ${missing[*]}" >&2
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
