#!/usr/bin/env bash
# Cross-builds the Windows programs with mingw-w64 and runs them under Wine: every test
# program of tests/CMakeLists.txt, then kistel-pack.exe end to end on a small addon whose
# archives are checked with unzip -t and Python's zipfile.
#   scripts/test-windows.sh            build folder build-win
#   KISTEL_WIN_BUILD=/path scripts/test-windows.sh
# Exits non-zero on any failure; the last line reads "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

scripts/deps.sh windows || exit 1

build=${KISTEL_WIN_BUILD:-build-win}
case "$build" in /*) ;; *) build="$repo/$build" ;; esac

passed=0
failed=0
failures=()
fail() {
  failed=$((failed + 1))
  failures+=("$1")
  echo "FAILED: $1"
}
pass() {
  passed=$((passed + 1))
  echo "ok: $1"
}
finish() {
  echo
  if [ ${#failures[@]} -gt 0 ]; then
    echo "Failures:"
    printf '  %s\n' "${failures[@]}"
  fi
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit $?
}

wine=$(command -v wine64 || true)
[ -n "$wine" ] || { [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64; }
[ -n "$wine" ] || wine=$(command -v wine || true)
if [ -z "$wine" ]; then
  fail "wine64 not found"
  finish
fi
wineserver_cmd=$(command -v wineserver || echo /usr/lib/wine/wineserver64)

# --- cross build -----------------------------------------------------------------------

if ! cmake -S "$repo" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKISTEL_BUILD_GUI=OFF -DKISTEL_BUILD_TESTS=ON; then
  fail "configure of the Windows build"
  finish
fi
# Keep going past a broken module so that every program that does build still runs.
if cmake --build "$build" -j"$(nproc)" -- -k; then
  pass "Windows build"
else
  fail "Windows build (see the compiler output above)"
fi

# --- Wine -------------------------------------------------------------------------------

work=$(mktemp -d "${TMPDIR:-/tmp}/kistel-wine.XXXXXX")
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer dialogs
xvfb_pid=
cleanup() {
  "$wineserver_cmd" -k >/dev/null 2>&1
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

console_display=${DISPLAY:-}
unset DISPLAY  # console programs need no X; the window test gets a display of its own
echo "Preparing a Wine prefix in $WINEPREFIX ..."
"$wine" wineboot --init >/dev/null 2>&1
"$wineserver_cmd" -w >/dev/null 2>&1

window_display=
if command -v Xvfb >/dev/null; then
  . "$repo/scripts/xvfb.sh"
  if start_xvfb 97; then
    window_display=$xvfb_display
  else
    echo "note: Xvfb did not start; the window tests will skip"
  fi
elif [ -n "$console_display" ]; then
  window_display=$console_display
fi

# --- the test programs --------------------------------------------------------------------

# The names CTest knows are exactly the test programs tests/CMakeLists.txt built for.
mapfile -t programs < <(cd "$build" && ctest -N 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: *//p')
if [ ${#programs[@]} -eq 0 ]; then
  fail "no test programs registered in $build"
fi

for program in "${programs[@]}"; do
  exe="$build/tests/$program.exe"
  if [ ! -f "$exe" ]; then
    fail "$program (not built)"
    continue
  fi
  log="$work/$program.log"
  extra_env=()
  if [ "$program" = platform_test ]; then
    # The window tests need a display; the shell test may open a file manager there.
    # A Wine session begun without a display keeps its desktop display-less, so the
    # previous program's session must have ended first.
    "$wineserver_cmd" -w >/dev/null 2>&1
    [ -n "$window_display" ] && extra_env+=(DISPLAY="$window_display")
    extra_env+=(KISTEL_TEST_SHELL_OPEN=1)
  fi
  # Into a file, not a pipe: a program the shell started could keep a pipe open.
  (cd "$build/tests" && env "${extra_env[@]}" timeout 900 "$wine" "$exe" --gtest_color=no) \
    >"$log.raw" 2>&1
  status=$?
  tr -d '\r' <"$log.raw" >"$log"  # Wine's console writes CR LF line ends
  ran_ok=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\.$/\1/p' "$log" | tail -1)
  ran_failed=$(sed -n 's/^ *\([0-9]*\) FAILED TESTS\?$/\1/p' "$log" | tail -1)
  # Each skipped test appears twice: once as it runs (with its time), once in the summary.
  skipped=$(grep -c '^\[  SKIPPED \] .* ([0-9]* ms)$' "$log")
  passed=$((passed + ${ran_ok:-0}))
  if [ "$program" = platform_test ] && [ -n "$window_display" ] &&
    grep -q '^\[  SKIPPED \] RaiseWindow' "$log"; then
    fail "platform_test: window tests skipped although display $window_display was given"
  fi
  if [ "$status" -eq 0 ] && [ -n "$ran_ok" ] && [ -z "$ran_failed" ]; then
    echo "ok: $program (${ran_ok} tests, ${skipped} skipped)"
    awk '/^\[ RUN      \]/ { name = $4; reason = ""; grab = 0; next }
         /: Skipped$/ { grab = 1; next }
         /^\[  SKIPPED \] .* ms\)$/ { print "    skipped " name ": " reason; grab = 0; next }
         /^Google Test trace:/ { grab = 0 }
         grab && !/^\[/ { reason = reason (reason == "" ? "" : " ") $0 }' "$log"
  else
    echo "---- $program (exit status $status) ----"
    grep -E '^\[  FAILED  \]|Failure|Expected|Which is|Value of|Actual|  [a-z_]+$' "$log" | head -60
    if [ -n "$ran_failed" ]; then
      failed=$((failed + ran_failed))
      failures+=("$program: $ran_failed failing tests")
    else
      tail -20 "$log"
      fail "$program (exit status $status, no test summary)"
    fi
  fi
done

# --- kistel-pack.exe end to end -----------------------------------------------------------

pack_exe="$build/kistel-pack.exe"
if [ ! -f "$pack_exe" ]; then
  fail "kistel-pack.exe (not built)"
  finish
fi

# A Windows path of a file below / (Wine maps / to drive Z:).
win_path() { printf 'Z:%s' "${1//\//\\}"; }

e2e="$work/e2e"
source_dir="$e2e/Quelle für Gäste/MeinAddon"
root="$e2e/Archiv Wurzel"
mkdir -p "$source_dir/Bilder" "$source_dir/.git" "$root"
printf '## Interface: 110000\n## Title: MeinAddon\n' >"$source_dir/MeinAddon.toc"
printf "print('hallo')\n" >"$source_dir/Kern.lua"
printf 'Ärger über Öl\n' >"$source_dir/Grüße.txt"
head -c 200000 /dev/urandom >"$source_dir/Bilder/Ä Icon.tga"
printf '[core]\n' >"$source_dir/.git/config"

run_pack() {
  (cd "$e2e" && "$wine" "$pack_exe" "$@") >"$work/pack.out" 2>&1
}

check_archive() {  # archive, label
  local archive=$1 label=$2
  if ! unzip -tq "$archive" >"$work/unzip.out" 2>&1; then
    cat "$work/unzip.out"
    fail "$label: unzip -t"
    return
  fi
  pass "$label: unzip -t"
  if python3 - "$archive" "$source_dir" <<'PY'; then
import sys, zipfile
from pathlib import Path
archive, source = sys.argv[1], Path(sys.argv[2])
with zipfile.ZipFile(archive) as z:
    assert z.testzip() is None, "CRC mismatch"
    names = z.namelist()
    expected = ["MeinAddon/", "MeinAddon/Bilder/", "MeinAddon/Bilder/\u00c4 Icon.tga",
                "MeinAddon/Gr\u00fc\u00dfe.txt", "MeinAddon/Kern.lua", "MeinAddon/MeinAddon.toc"]
    assert sorted(names) == sorted(expected), names
    assert not any("\\" in n for n in names), names
    for info in z.infolist():
        assert info.compress_type == zipfile.ZIP_STORED, info.filename
        if not info.is_dir():
            relative = info.filename.split("/", 1)[1]
            assert z.read(info) == (source / relative).read_bytes(), info.filename
PY
    pass "$label: zipfile reads every entry back byte for byte"
  else
    fail "$label: zipfile check"
  fi
}

if run_pack --version && grep -q "kistel-pack" "$work/pack.out"; then
  pass "kistel-pack.exe --version"
else
  cat "$work/pack.out"
  fail "kistel-pack.exe --version"
fi

project_dir="$root/MeinAddon"
for version in 1 2; do
  archive="$project_dir/MeinAddon-v000${version}.zip"
  if run_pack --root "$(win_path "$root")" "$(win_path "$source_dir")" MeinAddon && [ -f "$archive" ]; then
    pass "pack run $version writes $(basename "$archive")"
    check_archive "$archive" "run $version"
  else
    cat "$work/pack.out"
    fail "pack run $version"
  fi
done

# The history log is written in text mode: on Windows every line ends in CR LF. The
# source path with its umlauts comes through the command line and back unchanged.
if python3 - "$project_dir/history.jsonl" "$(win_path "$source_dir")" <<'PY'; then
import json, sys
data = open(sys.argv[1], "rb").read()
lines = data.split(b"\r\n")
assert lines[-1] == b"" and len(lines) == 3, data
assert b"\n" not in b"".join(lines), "a line ends in a bare LF"
for number, line in enumerate(lines[:2], start=1):
    record = json.loads(line.decode("utf-8"))
    assert record["version"] == number, record
    assert record["zip"] == "MeinAddon-v%04d.zip" % number, record
    assert record["source"] == sys.argv[2], (record["source"], sys.argv[2])
PY
  pass "history.jsonl: two lines ending in CR LF, source path with umlauts intact"
else
  fail "history.jsonl"
fi

# The version rule reads those CR LF lines back: with the archives gone, only the
# history knows that version 2 was taken.
rm -f "$project_dir"/MeinAddon-v000[12].zip
if run_pack --root "$(win_path "$root")" "$(win_path "$source_dir")" MeinAddon &&
  [ -f "$project_dir/MeinAddon-v0003.zip" ]; then
  pass "history with CR LF lines read back: next run writes version 3"
else
  cat "$work/pack.out"
  ls -la "$project_dir"
  fail "history read back on Windows"
fi

# A stored archive whose name differs only in letter case from the next archive's name,
# without a history line: on a file system that ignores case the two names are one file,
# and the stored archive must survive whatever the run does.
case_root="$e2e/Fall"
mkdir -p "$case_root/MeinAddon"
printf 'gespeichertes Archiv' >"$case_root/MeinAddon/meinaddon-v0001.zip"
run_pack --root "$(win_path "$case_root")" "$(win_path "$source_dir")" MeinAddon
if [ "$(cat "$case_root/MeinAddon/meinaddon-v0001.zip")" = "gespeichertes Archiv" ] &&
  [ -z "$(find "$case_root" -name '*.part')" ]; then
  pass "archive name differing only in case: stored archive kept"
else
  cat "$work/pack.out"
  ls -la "$case_root/MeinAddon"
  fail "archive name differing only in case"
fi

# Resources of the executable: the icon group and the version block.
if command -v 7z >/dev/null; then
  project_version=$(sed -n 's/^project(Kistel VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
  listing=$(7z l "$pack_exe" 2>/dev/null)
  rm -rf "$work/rsrc"
  7z x -o"$work/rsrc" "$pack_exe" .rsrc/version.txt >/dev/null 2>&1
  version_text=$(iconv -f UTF-16LE -t UTF-8 "$work/rsrc/.rsrc/version.txt" 2>/dev/null | tr -d '\0')
  if grep -q 'GROUP_ICON' <<<"$listing" && [ "$(grep -c '\.rsrc/ICON/' <<<"$listing")" -ge 1 ] &&
    grep -q '"ProductName", *"Kistel"' <<<"$version_text" &&
    grep -q '"FileDescription", *"Kistel - Versionierte Projektarchive"' <<<"$version_text" &&
    grep -q "\"FileVersion\", *\"$project_version.0\"" <<<"$version_text" &&
    grep -q "FILEVERSION *${project_version//./, *}, *0" <<<"$version_text"; then
    pass "kistel-pack.exe carries the icon group and the version block"
  else
    echo "$listing" | grep rsrc
    echo "$version_text"
    fail "kistel-pack.exe resources"
  fi
fi

finish
