#!/usr/bin/env bash
# Builds the release package dist/BIOSUpdate-<version>.zip from the shipped
# 32-bit build: BIOSUpdate.exe, QoMultiLang.dll, Pixlode.dll, Tintwork.dll,
# Language\ and resource\, and BoardMakerFiles.txt, which names the programs
# and files the board maker adds and where they go. None of the simulator's
# stand-ins. The version is the tool's own (src/update/Version.cmake). Beside
# the zip, BIOSUpdate-<version>.zip.sha256 (sha256sum -c checks it).
#
# Managed fleets run only what their application control allows, and the
# elevation prompt names the publisher of a signed program only: given the
# board maker's code-signing certificate, the tool and its three libraries
# are signed with Authenticode (SHA-256) and each signature is verified
# before anything is packed. A failed signing or check leaves no zip.
#
# Usage: tools/package.sh [--from FOLDER] [--output DIR] [build-dir]
#   build-dir      the development build folder (default: build); the 32-bit
#                  tree it builds is <build-dir>/i686
#   --from FOLDER  package FOLDER as it is, without building: a package folder
#                  BIOSUpdate-<version> laid out as the 32-bit tree lays it out
#                  (<build-dir>/i686/release/BIOSUpdate-<version>)
#   --output DIR   where the zip and its checksum go (default: dist)
# Signing, from the environment:
#   BIOSUPDATE_SIGN_PKCS12    the certificate and its private key (PKCS#12 file);
#                             without it the package is built unsigned
#   BIOSUPDATE_SIGN_PASSWORD  its password; it reaches osslsigncode only through
#                             a file that only this user can read
#   BIOSUPDATE_SIGN_CAFILE    roots to trust beside the system's (PEM), for the
#                             check of the signatures and time stamps
#   BIOSUPDATE_TIMESTAMP_URL  RFC 3161 time-stamp server(s), separated by spaces:
#                             the signatures stay valid after the certificate expires
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# The password stays in this shell: no program started from here inherits it.
sign_password="${BIOSUPDATE_SIGN_PASSWORD-}"
unset BIOSUPDATE_SIGN_PASSWORD
pkcs12="${BIOSUPDATE_SIGN_PKCS12-}"
cafile="${BIOSUPDATE_SIGN_CAFILE-}"
timestamp_urls="${BIOSUPDATE_TIMESTAMP_URL-}"
signed_files=(BIOSUpdate.exe QoMultiLang.dll Pixlode.dll Tintwork.dll)

fail() {
  echo "package: $*" >&2
  exit 1
}

build="$root/build"
from=""
output="$root/dist"
while [ $# -gt 0 ]; do
  case "$1" in
    --from) [ $# -ge 2 ] || fail "--from needs a folder"; from="$2"; shift 2 ;;
    --output) [ $# -ge 2 ] || fail "--output needs a folder"; output="$2"; shift 2 ;;
    -*) fail "unknown option $1 (usage: tools/package.sh [--from FOLDER] [--output DIR] [build-dir])" ;;
    *) build="$1"; shift ;;
  esac
done

work="$(mktemp -d)"   # mode 700: only this user sees the password file in it
zip=""
partial=""
cleanup() {
  local status=$?
  rm -rf "$work"
  [ -z "$partial" ] || rm -f "$partial"
  # A failed run leaves no package behind.
  [ "$status" -eq 0 ] || [ -z "$zip" ] || rm -f "$zip" "$zip.sha256"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Names the package after the folder it packs (BIOSUpdate-<version>) and
# clears what an earlier run left under that name in the output folder: it
# must not pass for this run's package.
take_package_folder() {
  [ -d "$from" ] || fail "no package folder $from"
  from="$(cd "$from" && pwd)"
  name="$(basename "$from")"
  case "$name" in
    BIOSUpdate-?*) ;;
    *) fail "$from is not a package folder (BIOSUpdate-<version>)" ;;
  esac
  local file
  for file in "${signed_files[@]}"; do
    [ -f "$from/$file" ] || fail "$from has no $file"
  done
  mkdir -p "$output"
  output="$(cd "$output" && pwd)"
  zip="$output/$name.zip"
  # Packed beside the zip and renamed into place: no half-written zip under its name.
  partial="$output/.$name.zip.partial"
  rm -f "$zip" "$zip.sha256"
}

[ -z "$from" ] || take_package_folder

# Before a long build: what signing needs must be there.
if [ -n "$pkcs12" ]; then
  [ -f "$pkcs12" ] || fail "no certificate file $pkcs12 (BIOSUPDATE_SIGN_PKCS12)"
  [ -z "$cafile" ] || [ -f "$cafile" ] || fail "no file $cafile (BIOSUPDATE_SIGN_CAFILE)"
fi

if [ -z "$from" ]; then
  "$root/tools/bootstrap.sh"
  tree="$build/i686"
  # The same 32-bit tree, with the same settings, that the development build
  # makes for the shipped kit and its tests (kit/Shipped.cmake).
  cmake -S "$root" -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$tree" -j "$(nproc)" --target release_zip
  version="$(sed -n 's/^BIOSUPDATE_VERSION:[A-Z]*=//p' "$tree/CMakeCache.txt")"
  from="$tree/release/BIOSUpdate-$version"
  # release_zip lays out the folder and packs it as it is, unsigned, into
  # dist/; the package is the one this script packs below.
  rm -f "$root/dist/BIOSUpdate-$version.zip"
  take_package_folder
fi

stage="$work/$name"
cp -a "$from" "$stage"

# Prints the output of a failed osslsigncode run, indented, and fails.
fail_with_log() {
  sed 's/^/    /' <<<"$2" >&2
  fail "$1"
}

sign_and_verify() {
  command -v osslsigncode >/dev/null || fail "osslsigncode is missing (tools/bootstrap.sh installs it)"
  local password_args=() timestamp_args=() trust_args=() urls=() url file log
  if [ -n "$sign_password" ]; then
    # printf is a shell builtin: the password is on no command line.
    (umask 077 && printf '%s' "$sign_password" >"$work/password")
    password_args=(-readpass "$work/password")
  fi
  read -ra urls <<<"$timestamp_urls"   # split on spaces, no file name expansion ("?" in a URL)
  for url in "${urls[@]}"; do
    timestamp_args+=(-ts "$url")
  done
  for file in "${signed_files[@]}"; do
    if ! log="$(osslsigncode sign -pkcs12 "$pkcs12" "${password_args[@]}" -h sha256 "${timestamp_args[@]}" \
                  -in "$stage/$file" -out "$work/signed" 2>&1)"; then
      rm -f "$work/password"
      fail_with_log "signing $file failed; no package made" "$log"
    fi
    chmod --reference="$stage/$file" "$work/signed"
    mv "$work/signed" "$stage/$file"
  done
  rm -f "$work/password"

  if [ -n "$cafile" ]; then
    local system_roots=/etc/ssl/certs/ca-certificates.crt
    if [ -f "$system_roots" ]; then
      cat "$system_roots" "$cafile" >"$work/trusted.pem"
    else
      cat "$cafile" >"$work/trusted.pem"
    fi
    trust_args=(-CAfile "$work/trusted.pem" -TSA-CAfile "$work/trusted.pem")
  fi
  for file in "${signed_files[@]}"; do
    log="$(osslsigncode verify -in "$stage/$file" "${trust_args[@]}" 2>&1)" ||
      fail_with_log "the signature of $file does not verify (a root to trust: BIOSUPDATE_SIGN_CAFILE); no package made" "$log"
    # Older osslsigncode passes a file whose time stamp does not verify.
    if [ -n "$timestamp_urls" ] && ! grep -q '^Timestamp Server Signature verification: ok' <<<"$log"; then
      fail_with_log "the time stamp of $file does not verify; no package made" "$log"
    fi
  done
  echo "package: signed and verified: ${signed_files[*]}" >&2
}

if [ -n "$pkcs12" ]; then
  sign_and_verify
else
  echo "package: unsigned: no certificate given (BIOSUPDATE_SIGN_PKCS12)" >&2
fi

(cd "$work" && cmake -E tar cf "$partial" --format=zip "$name")
mv -f "$partial" "$zip"
(cd "$output" && sha256sum "$name.zip" >"$name.zip.sha256")
package="$zip"
zip=""   # the package is whole: nothing after this takes it back
echo "package: $package"
(cd "$output" && cmake -E tar tf "$package")
