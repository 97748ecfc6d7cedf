#!/usr/bin/env bash
# Installs, on a fresh Debian machine, everything the build and the tests need.
# Idempotent: when everything is already there it does nothing.
set -euo pipefail

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
apt_get() {
  # Another install on a shared machine may hold the lock for a while.
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 "$@"
}
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# The i686 compiler builds the kit that ships, the x86_64 compiler the fast
# development build that most tests run.
packages=(
  wine wine64
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  g++-mingw-w64-i686-posix mingw-w64-i686-dev
  cmake make ccache xvfb xauth x11-apps imagemagick
  googletest
  nlohmann-json3-dev
  fonts-dejavu-core fonts-thai-tlwg-ttf fonts-wqy-microhei
  python3 python3-pil
  python3-yaml  # the test pack's check of the Windows workflow
  gettext  # msgfmt checks the language catalogues as translators' tools do
  osslsigncode openssl  # sign the release package; the package test makes its certificate
)

# The shipped tool is a 32-bit Windows program, so its tests need Wine's
# 32-bit half (wine32:i386). Some kernels (this project's build machines among
# them) cannot execute 32-bit x86 code at all ("Exec format error"): there
# qemu's user-mode emulator runs Wine's 32-bit loader, through a binfmt_misc
# entry. On a kernel that runs 32-bit code itself none of that is needed.

# A minimal i386 Linux program that only exits with 0: whether it runs tells
# whether 32-bit code runs here, natively or through a registered emulator.
i386_runs() {
  local probe
  probe=$(mktemp)
  printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00'`
        `'\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00'`
        `'\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00'`
        `'\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08'`
        `'\x00\x80\x04\x08\x5d\x00\x00\x00\x5d\x00\x00\x00\x05\x00\x00\x00'`
        `'\x00\x10\x00\x00\xb8\x01\x00\x00\x00\x31\xdb\xcd\x80' >"$probe"
  chmod +x "$probe"
  local ok=1
  "$probe" 2>/dev/null && ok=0
  rm -f "$probe"
  return $ok
}

binfmt=/proc/sys/fs/binfmt_misc
emulator=/usr/bin/qemu-i386
need_emulator=0
if [ -e "$binfmt/qemu-i386" ] || ! i386_runs; then
  need_emulator=1
fi

# qemu before 9.1 (bookworm has 7.2) searches its whole guest address space
# for every mmap and ignores MAP_FIXED_NOREPLACE, and Wine probes the 32-bit
# address space 64 KiB at a time while it starts: each 32-bit process took
# about two minutes to start, against under a second with the newer qemu.
# Debian carries the newer one for bookworm in its backports.
qemu_is_new() {
  local v
  v=$(dpkg-query -W -f='${Version}' qemu-user 2>/dev/null) || return 1
  installed qemu-user && dpkg --compare-versions "$v" ge 1:9.1
}
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
backports=/etc/apt/sources.list.d/bookworm-backports.sources

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
installed wine32:i386 || missing+=(wine32:i386)
qemu_wanted=()
if [ $need_emulator -eq 1 ] && ! qemu_is_new; then
  qemu_wanted=(qemu-user)
  [ "$codename" = bookworm ] && qemu_wanted=(qemu-user/bookworm-backports)
  missing+=("${qemu_wanted[@]}")
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}" >&2
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  if [ ${#qemu_wanted[@]} -gt 0 ] && [ "$codename" = bookworm ] && [ ! -e "$backports" ]; then
    printf '%s\n' 'Types: deb' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm-backports' \
      'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
      $SUDO tee "$backports" >/dev/null
  fi
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${packages[@]}" wine32:i386 "${qemu_wanted[@]}" >/dev/null
fi

if [ $need_emulator -eq 1 ]; then
  # Debian registers no i386 entry on an amd64 host (it counts i386 as
  # native there), so write the standard one. Flag F opens the emulator at
  # registration, so an entry made with an older emulator is made again.
  if [ ! -e "$binfmt/register" ]; then
    $SUDO mount -t binfmt_misc binfmt_misc "$binfmt"
  fi
  if [ -e "$binfmt/qemu-i386" ] && ! grep -qx "interpreter $emulator" "$binfmt/qemu-i386"; then
    echo -1 | $SUDO tee "$binfmt/qemu-i386" >/dev/null
  fi
  if [ ! -e "$binfmt/qemu-i386" ]; then
    echo "bootstrap: registering $emulator for 32-bit programs" >&2
    magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
    mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    printf '%s' ":qemu-i386:M::$magic:$mask:$emulator:F" | $SUDO tee "$binfmt/register" >/dev/null
  fi
  if ! i386_runs; then
    echo "bootstrap: 32-bit programs still do not run (binfmt_misc entry qemu-i386)" >&2
    exit 1
  fi
fi
