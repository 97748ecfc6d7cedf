#!/usr/bin/env bash
# The release package as a managed fleet receives it (tools/package.sh): with
# the board maker's certificate the tool and its three libraries are signed
# (SHA-256, time-stamped) and verify; the password is on no command line, in
# no environment and in no output; without a certificate the package is
# unsigned and says so; the checksum file passes sha256sum -c; a wrong
# password, a time-stamp server that refuses, a signature that does not
# verify or a missing certificate file leave no zip, not even an earlier one.
# Everything happens in a temporary folder: dist/ is left as it was.
#
# Usage: package_signing_test.sh <package folder> <PE file>...
#   <package folder>  BIOSUpdate-<version> as the 32-bit build lays it out;
#                     packaged when it exists, otherwise a stand-in of that
#                     name is made from the PE files given (copied under the
#                     tool's and the libraries' names) with a Language\ folder
#                     and a text file beside them
# Needs osslsigncode, openssl and python3 (tools/bootstrap.sh installs them).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
[ $# -ge 1 ] || { echo "usage: $0 <package folder> <PE file>..." >&2; exit 2; }
input="$1"
shift

for tool in osslsigncode openssl python3 sha256sum cmake; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (tools/bootstrap.sh installs it)" >&2; exit 1; }
done

failures=0
problem() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

tmp="$(mktemp -d)"
tsa_pid=""
cleanup() {
  [ -z "$tsa_pid" ] || kill "$tsa_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

signed_files=(BIOSUpdate.exe QoMultiLang.dll Pixlode.dll Tintwork.dll)
name="$(basename "$input")"
if [ -d "$input" ]; then
  folder="$(cd "$input" && pwd)"
  echo "packaging the 32-bit build's folder $folder"
else
  [ $# -ge 1 ] || { echo "FAIL: no package folder $input and no PE files to make one from" >&2; exit 1; }
  folder="$tmp/in/$name"
  mkdir -p "$folder/Language"
  pe_files=("$@")
  for i in "${!signed_files[@]}"; do
    cp "${pe_files[i % ${#pe_files[@]}]}" "$folder/${signed_files[i]}"
  done
  printf 'msgid ""\nmsgstr "Language: th\\n"\n' >"$folder/Language/th.po"
  printf 'What the board maker adds\r\n' >"$folder/BoardMakerFiles.txt"
  echo "packaging a stand-in folder made from $*"
fi
folder_sums() { (cd "$folder" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
dist_listing() { ls -la --time-style=full-iso "$root/dist" 2>/dev/null || echo "no dist"; }
input_before="$(folder_sums)"
dist_before="$(dist_listing)"

# The signer: a throw-away code-signing certificate, in a PKCS#12 file whose
# password has spaces, quotes and shell characters. The token is what the
# output checks look for.
token="pw$RANDOM$RANDOM$RANDOM"
password="fleet $token 'it''s' \"x\" \$HOME;&|"
printf '%s' "$password" >"$tmp/password"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tmp/signer.key" -out "$tmp/signer.pem" -days 2 \
  -subj "/CN=Package Test Signer" -addext "extendedKeyUsage=codeSigning" \
  -addext "keyUsage=critical,digitalSignature" 2>/dev/null
openssl pkcs12 -export -in "$tmp/signer.pem" -inkey "$tmp/signer.key" -out "$tmp/signer.p12" \
  -passout "file:$tmp/password"

# A time-stamp server on the loopback address, with its own certificate.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tmp/tsa.key" -out "$tmp/tsa.pem" -days 2 \
  -subj "/CN=Package Test Time Stamps" -addext "extendedKeyUsage=critical,timeStamping" \
  -addext "keyUsage=critical,digitalSignature" 2>/dev/null
echo 01 >"$tmp/tsa.serial"
cat >"$tmp/tsa.cnf" <<EOF
[tsa]
default_tsa = tsa_config
[tsa_config]
serial = $tmp/tsa.serial
signer_cert = $tmp/tsa.pem
signer_key = $tmp/tsa.key
certs = $tmp/tsa.pem
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512, sha1
accuracy = secs:1
ess_cert_id_chain = no
ess_cert_id_alg = sha256
EOF
coproc TSA { exec python3 "$here/time_stamp_server.py" "$tmp/tsa.cnf" 2>"$tmp/tsa.log"; }
tsa_pid=$TSA_PID
read -r tsa_port <&"${TSA[0]}" ||
  { echo "FAIL: the time-stamp server did not start: $(cat "$tmp/tsa.log")" >&2; exit 1; }
tsa_url="http://127.0.0.1:$tsa_port"
# The roots the test trusts: its signer and its time-stamp server.
cat "$tmp/signer.pem" "$tmp/tsa.pem" >"$tmp/test-roots.pem"

# package.sh finds this osslsigncode first: it writes down every command line,
# the mode of the password file it is given and its environment, then runs
# the real one.
mkdir "$tmp/bin"
cat >"$tmp/bin/osslsigncode" <<'EOF'
#!/usr/bin/env bash
{
  printf 'call:'
  printf ' [%s]' "$@"
  echo
  previous=""
  for arg in "$@"; do
    [ "$previous" != -readpass ] || echo "password file: $arg mode $(stat -c %a "$arg")"
    previous="$arg"
  done
  env | sed 's/^/env: /'
} >>"$PACKAGE_TEST_CALLS"
exec @REAL@ "$@"
EOF
sed -i "s|@REAL@|$(command -v osslsigncode)|" "$tmp/bin/osslsigncode"
chmod +x "$tmp/bin/osslsigncode"

# run_package <output folder> [VAR=value...]: tools/package.sh on the folder,
# with only the signing settings given; its output and status beside the
# output folder (<out>.stdout, <out>.stderr, <out>.status, <out>.calls).
run_package() {
  local out="$1"
  shift
  mkdir -p "$out"
  local status=0
  env -u BIOSUPDATE_SIGN_PKCS12 -u BIOSUPDATE_SIGN_PASSWORD -u BIOSUPDATE_SIGN_CAFILE \
      -u BIOSUPDATE_TIMESTAMP_URL PATH="$tmp/bin:$PATH" PACKAGE_TEST_CALLS="$out.calls" "$@" \
      "$root/tools/package.sh" --from "$folder" --output "$out" >"$out.stdout" 2>"$out.stderr" || status=$?
  echo "$status" >"$out.status"
}

# The password shows in none of what a run printed or started a program with.
check_password_hidden() {
  local out="$1" file
  for file in "$out.stdout" "$out.stderr" "$out.calls"; do
    if [ -f "$file" ] && grep -qF "$token" "$file"; then
      problem "$(basename "$out"): the password shows in $(basename "$file")"
    fi
  done
}

# A package that sha256sum -c checks, holding the folder: the same files,
# the ones that are not signed byte for byte. Unpacked into <out>/unpacked.
check_package() {
  local out="$1" zip="$1/$name.zip"
  if [ ! -f "$zip" ] || [ ! -f "$zip.sha256" ]; then
    problem "$(basename "$out"): no $name.zip and $name.zip.sha256"
    return 1
  fi
  grep -qx "[0-9a-f]\{64\}  $name.zip" "$zip.sha256" || problem "$(basename "$out"): checksum file not in sha256sum's form: $(cat "$zip.sha256")"
  (cd "$out" && sha256sum -c --quiet "$name.zip.sha256") || problem "$(basename "$out"): sha256sum -c fails"
  mkdir "$out/unpacked"
  (cd "$out/unpacked" && cmake -E tar xf "$zip")
  local unpacked="$out/unpacked/$name"
  if [ "$(cd "$folder" && find . | sort)" != "$(cd "$unpacked" && find . | sort)" ]; then
    problem "$(basename "$out"): the zip does not hold the folder's files"
    return 1
  fi
  local file
  while IFS= read -r file; do
    case " ${signed_files[*]} " in *" ${file#./} "*) continue ;; esac
    cmp -s "$folder/$file" "$unpacked/$file" || problem "$(basename "$out"): $file changed"
  done < <(cd "$folder" && find . -type f)
}

# 1. Signed and time-stamped.
out="$tmp/signed"
run_package "$out" BIOSUPDATE_SIGN_PKCS12="$tmp/signer.p12" BIOSUPDATE_SIGN_PASSWORD="$password" \
  BIOSUPDATE_SIGN_CAFILE="$tmp/test-roots.pem" BIOSUPDATE_TIMESTAMP_URL="$tsa_url"
if [ "$(cat "$out.status")" != 0 ]; then
  problem "signed: package.sh failed: $(cat "$out.stderr")"
elif check_package "$out"; then
  for file in "${signed_files[@]}"; do
    signed="$out/unpacked/$name/$file"
    if ! report="$(osslsigncode verify -in "$signed" -CAfile "$tmp/signer.pem" -TSA-CAfile "$tmp/tsa.pem" 2>&1)"; then
      problem "signed: $file does not verify against the test signer: $report"
      continue
    fi
    grep -Eq '^Message digest algorithm +: SHA256' <<<"$report" || problem "signed: $file not signed with SHA-256"
    grep -q '^Timestamp Server Signature verification: ok' <<<"$report" || problem "signed: $file has no verified time stamp"
    cmp -s "$folder/$file" "$signed" && problem "signed: $file is the unsigned file"
  done
fi
check_password_hidden "$out"
sign_calls="$(grep -c '^call: \[sign\]' "$out.calls" || true)"
[ "$sign_calls" = 4 ] || problem "signed: $sign_calls signing runs, not 4"
grep '^call: \[sign\]' "$out.calls" | grep -vqF '[-h] [sha256]' && problem "signed: a signing run without -h sha256"
grep '^call: \[sign\]' "$out.calls" | grep -vqF "[-ts] [$tsa_url]" && problem "signed: a signing run without the time-stamp server"
grep -q '^call:.*\[-pass\]' "$out.calls" && problem "signed: a password given with -pass"
password_files="$(sed -n 's/^password file: \(.*\) mode \([0-7]*\)$/\1 \2/p' "$out.calls" | sort -u)"
[ -n "$password_files" ] || problem "signed: no password file handed to osslsigncode"
while read -r path mode; do
  [ -z "$path" ] && continue
  [ "$mode" = 600 ] || problem "signed: password file of mode $mode, not 600"
  [ ! -e "$path" ] || problem "signed: password file $path left behind"
done <<<"$password_files"

# 2. No certificate: unsigned, said plainly, and still a package.
out="$tmp/unsigned"
run_package "$out"
if [ "$(cat "$out.status")" != 0 ]; then
  problem "unsigned: package.sh failed: $(cat "$out.stderr")"
else
  grep -qF "unsigned: no certificate given (BIOSUPDATE_SIGN_PKCS12)" "$out.stderr" ||
    problem "unsigned: not said on stderr: $(cat "$out.stderr")"
  if check_package "$out"; then
    for file in "${signed_files[@]}"; do
      unsigned="$out/unpacked/$name/$file"
      cmp -s "$folder/$file" "$unsigned" || problem "unsigned: $file changed"
      report="$(osslsigncode verify -in "$unsigned" 2>&1)" && problem "unsigned: $file verifies as signed"
      grep -q "No signature found" <<<"$report" || problem "unsigned: $file: $report"
    done
  fi
fi
[ ! -e "$out.calls" ] || problem "unsigned: osslsigncode ran"

# 3. Signing asked for and failing: no zip, not even the one an earlier run left.
#    <case> <what stderr says> [VAR=value...]
failing_case() {
  local case="$1" expected="$2"
  shift 2
  local out="$tmp/$case"
  mkdir -p "$out"
  echo "an earlier package" >"$out/$name.zip"
  echo "its checksum" >"$out/$name.zip.sha256"
  run_package "$out" "$@"
  [ "$(cat "$out.status")" != 0 ] || problem "$case: package.sh succeeded"
  grep -qF "$expected" "$out.stderr" || problem "$case: stderr does not say \"$expected\": $(cat "$out.stderr")"
  [ -z "$(ls -A "$out")" ] || problem "$case: left $(ls -A "$out" | tr '\n' ' ')"
  check_password_hidden "$out"
}
failing_case wrong-password "signing BIOSUpdate.exe failed" \
  BIOSUPDATE_SIGN_PKCS12="$tmp/signer.p12" BIOSUPDATE_SIGN_PASSWORD="$password wrong" \
  BIOSUPDATE_SIGN_CAFILE="$tmp/test-roots.pem"
failing_case time-stamp-refused "signing BIOSUpdate.exe failed" \
  BIOSUPDATE_SIGN_PKCS12="$tmp/signer.p12" BIOSUPDATE_SIGN_PASSWORD="$password" \
  BIOSUPDATE_SIGN_CAFILE="$tmp/test-roots.pem" BIOSUPDATE_TIMESTAMP_URL="$tsa_url/refuse"
failing_case signer-not-trusted "the signature of BIOSUpdate.exe does not verify" \
  BIOSUPDATE_SIGN_PKCS12="$tmp/signer.p12" BIOSUPDATE_SIGN_PASSWORD="$password"
failing_case no-certificate-file "no certificate file" \
  BIOSUPDATE_SIGN_PKCS12="$tmp/missing.p12" BIOSUPDATE_SIGN_PASSWORD="$password"

[ "$(folder_sums)" = "$input_before" ] || problem "the packaged folder changed"
[ "$(dist_listing)" = "$dist_before" ] || problem "dist/ changed"

if [ $failures -ne 0 ]; then
  echo "package signing: $failures problem(s)" >&2
  exit 1
fi
echo "package signing: all checks passed"
