#!/usr/bin/env bash
# Builds the test pack dist/BIOSUpdate-tests-<version>.zip: the test programs
# of the build (64-bit, and the 32-bit one that runs the shipped code), the
# 64-bit and the shipped 32-bit kit with the simulated board, every file the
# programs name, and the runner (run-tests.cmd), for a real Windows machine.
#
# The programs are the Windows programs ctest runs in this build (its own
# list, so a new or renamed program comes along by itself); each comes with
# everything in its folder. The files they name are the paths of the build
# machine in the test targets' compile definitions (kits, fixtures,
# stand-ins; the build writes them to testpack/definitions/) and in the
# programs' constant strings: each that exists comes along, laid out under
# tree\ as on the build machine below the folder that holds the sources and
# the build. The runner tells the programs where
# tree\ is, and they look there instead of on Wine's drive Z:
# (tests/common/BuildPath.h). Nothing else of the build machine is used.
#
# Usage: tools/package-tests.sh [--no-build] [--output DIR] [build-dir]
#   build-dir     the development build folder (default: build)
#   --no-build    pack what the build folder holds, without bootstrap or build
#   --output DIR  where the zip and its checksum go (default: dist)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

fail() {
  echo "package-tests: $*" >&2
  exit 1
}

build="$root/build"
output="$root/dist"
do_build=1
while [ $# -gt 0 ]; do
  case "$1" in
    --no-build) do_build=0; shift ;;
    --output) [ $# -ge 2 ] || fail "--output needs a folder"; output="$2"; shift 2 ;;
    -*) fail "unknown option $1 (usage: tools/package-tests.sh [--no-build] [--output DIR] [build-dir])" ;;
    *) build="$1"; shift ;;
  esac
done

if [ "$do_build" = 1 ]; then
  "$root/tools/bootstrap.sh"
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" >/dev/null
  # The build runs Wine too (it makes the sample capsules).
  "$build/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1 || true
  cmake --build "$build" -j "$(nproc)"
fi
[ -d "$build" ] || fail "no build folder $build"
build="$(cd "$build" && pwd)"
sources="$build/testpack/pack-sources.txt"
[ -f "$sources" ] || fail "$build has no test pack runner (build it first)"

mkdir -p "$output"
output="$(cd "$output" && pwd)"
work="$(mktemp -d)"
partial=""
cleanup() {
  rm -rf "$work"
  [ -z "$partial" ] || rm -f "$partial"
}
trap cleanup EXIT

ctest --test-dir "$build" -N --show-only=json-v1 >"$work/tests.json"

# Lays out the pack in $work/<name> and prints its name.
name="$(python3 - "$build" "$sources" "$work" <<'PYTHON'
import json, os, shutil, subprocess, sys

build, sources_file, work = sys.argv[1:4]
sources = dict(line.split("=", 1) for line in open(sources_file).read().splitlines() if "=" in line)
source = os.path.realpath(sources["source"])
# The folder tree\ stands for: the one that holds the sources and the build.
built_in = os.path.commonpath([source, build])
name = "BIOSUpdate-tests-" + sources["version"]
pack = os.path.join(work, name)
tree = os.path.join(pack, "tree")
os.makedirs(tree)

# Build files, not test files: what a program's folder holds besides it.
skipped_dirs = {"CMakeFiles", "Testing", "wineprefix", "googletest"}
skipped_suffixes = (".obj", ".o", ".a", ".cmake", ".ninja", ".d", ".cpp", ".h", ".partial")
skipped_names = {"Makefile", "CMakeCache.txt", ".wine-run.lock", "xvfb.pid", "xvfb.display", "wine-run.sh"}

def skipped(path):
    base = os.path.basename(path)
    if os.path.isdir(path):
        return base in skipped_dirs or base.startswith("scratch")
    return base in skipped_names or base.endswith(skipped_suffixes)

def packed(path):
    return os.path.join(tree, os.path.relpath(path, built_in))

def strip_debug(path):
    # The programs' debug information is most of their size and names every
    # source file; what a failure report needs is in the GoogleTest output.
    for strip in ("x86_64-w64-mingw32-strip", "i686-w64-mingw32-strip"):
        if subprocess.run([strip, "--strip-debug", path], stderr=subprocess.DEVNULL).returncode == 0:
            return

copied = set()
pending = []

def copy_file(path):
    if path in copied:
        return
    copied.add(path)
    target = packed(path)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copy2(path, target)
    if path.lower().endswith((".exe", ".dll")):
        strip_debug(target)
        pending.append(target)

def copy_folder(folder):
    for entry in sorted(os.listdir(folder)):
        path = os.path.join(folder, entry)
        if skipped(path):
            continue
        if os.path.isdir(path):
            copy_folder(path)
        elif os.path.isfile(path):
            copy_file(path)

def copy_named(path):
    """A path compiled into a program: what exists of it comes along."""
    path = os.path.normpath(path)
    if path in (built_in, source, build) or not path.startswith(built_in + os.sep):
        return
    if os.path.isdir(path) and not skipped(path):
        copy_folder(path)
    elif os.path.isfile(path) and not skipped(path):
        copy_file(path)

def named_paths(program):
    """The build machine's paths in a program's constant strings."""
    data = open(program, "rb").read()
    prefix = built_in.encode() + b"/"
    at = data.find(prefix)
    while at != -1:
        end = at
        while end < len(data) and 0x20 <= data[end] < 0x7F and data[end] != 0x22:
            end += 1
        yield data[at:end].decode()
        at = data.find(prefix, end)

programs = []
for test in json.load(open(os.path.join(work, "tests.json")))["tests"]:
    command = test.get("command") or []
    if len(command) < 2 or not command[0].endswith("wine-run.sh") or not command[1].lower().endswith(".exe"):
        continue
    program = os.path.realpath(command[1])
    if not os.path.isfile(program):
        sys.exit(f"package-tests: {test['name']}: {program} is not built")
    timeout = 900
    for prop in test.get("properties", []):
        if prop["name"] == "TIMEOUT":
            timeout = int(float(prop["value"]))
    programs.append((test["name"], program, timeout))
    copy_folder(os.path.dirname(program))
if not programs:
    sys.exit("package-tests: ctest lists no test program in " + build)

# The paths the test targets' compile definitions name (both build trees).
for folder, _, files in os.walk(build):
    if folder.endswith(os.path.join("testpack", "definitions")):
        for definitions in files:
            for line in open(os.path.join(folder, definitions), encoding="utf-8"):
                value = line.strip().split("=", 1)[-1].strip('"')
                if value.startswith(built_in + "/"):
                    copy_named(value)

# Every program and library that came along may name more files.
seen = set()
while pending:
    binary = pending.pop()
    if binary in seen:
        continue
    seen.add(binary)
    for path in named_paths(binary):
        copy_named(path)

with open(os.path.join(pack, "programs.txt"), "w", newline="\r\n") as out:
    out.write("# name\tprogram\ttime limit (s)\n")
    for test_name, program, timeout in programs:
        out.write(f"{test_name}\t{os.path.relpath(packed(program), pack).replace(os.sep, chr(92))}\t{timeout}\n")
with open(os.path.join(pack, "pack.ini"), "w", newline="\r\n") as out:
    out.write(f"[pack]\nVersion={sources['version']}\nBuiltIn={built_in}\n")
shutil.copy2(sources["runner"], os.path.join(pack, "RunTests.exe"))
strip_debug(os.path.join(pack, "RunTests.exe"))
scripts = sources["scripts"]
shutil.copy2(os.path.join(scripts, "run-tests.cmd"), pack)
shutil.copy2(os.path.join(scripts, "README.txt"), pack)
shutil.copytree(os.path.join(scripts, "selection"), os.path.join(pack, "selection"))
# Windows' cmd wants CR LF in a batch file.
for text in ["run-tests.cmd", "README.txt", "selection/quick.txt", "selection/system.txt"]:
    path = os.path.join(pack, text)
    lines = open(path, newline="").read().replace("\r\n", "\n").split("\n")
    open(path, "w", newline="").write("\r\n".join(lines))
names = {n for n, _, _ in programs}
for selection in ["quick.txt", "system.txt"]:
    for line in open(os.path.join(pack, "selection", selection)):
        fields = line.split()
        if fields and not fields[0].startswith("#") and fields[0] not in names:
            print(f"package-tests: selection/{selection} names {fields[0]}, which this build has no program of",
                  file=sys.stderr)
print(name)
PYTHON
)"

zip="$output/$name.zip"
partial="$output/.$name.zip.partial"
rm -f "$zip" "$zip.sha256"
(cd "$work" && cmake -E tar cf "$partial" --format=zip "$name")
mv -f "$partial" "$zip"
partial=""
(cd "$output" && sha256sum "$name.zip" >"$name.zip.sha256")
echo "package-tests: $zip ($(du -h "$zip" | cut -f1), $(grep -vc '^#' "$work/$name/programs.txt") programs)"
