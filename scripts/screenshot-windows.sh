#!/usr/bin/env bash
# Takes a picture of kistel.exe under Wine, as a Windows user of the name anna sees it after
# one packing run, with a few stored projects in the list and one of them selected
# (docs/kistel-windows.png by default). Builds nothing: run scripts/build-windows.sh first.
#
#   scripts/screenshot-windows.sh [BUILD_DIR] [OUTPUT.png]
#
# Needs Wine (wine64), Xvfb, xdotool, xdpyinfo (x11-utils) and import (imagemagick). The
# display is $SCREENSHOT_DISPLAY, else the first free one from :99 on (KISTEL_XVFB_FIRST
# names another start). The Wine prefix is a new one in a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

build=${1:-build-win}
output=${2:-docs/kistel-windows.png}
case "$output" in /*) ;; *) output="$repo/$output" ;; esac
for program in "$build/kistel.exe" "$build/kistel-pack.exe"; do
  [ -f "$program" ] || { echo "missing $program: run scripts/build-windows.sh first" >&2; exit 1; }
done
kistel=$(cd "$build" && pwd)/kistel.exe
kistel_pack=$(cd "$build" && pwd)/kistel-pack.exe
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)

work=$(mktemp -d /tmp/kistel-windows-demo.XXXXXX)
pids=()
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

. scripts/xvfb.sh
if [ -n "${SCREENSHOT_DISPLAY:-}" ]; then
  export DISPLAY=$SCREENSHOT_DISPLAY
else
  start_xvfb 99 || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=$xvfb_display
  pids+=("$xvfb_pid")
fi
# Wine names the profile folder after USER: C:\users\anna.
export WINEPREFIX=$work/prefix WINEDEBUG=-all USER=anna
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
"$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -p >/dev/null 2>&1 || true

profile=$WINEPREFIX/drive_c/users/anna
projects=$profile/Documents/Projekte
mkdir -p "$projects/MeinAddon/Bilder" "$projects/Werkzeugkiste/src"
printf '## Interface: 110000\r\n## Title: MeinAddon\r\n' >"$projects/MeinAddon/MeinAddon.toc"
printf 'print("hallo")\r\n' >"$projects/MeinAddon/Kern.lua"
printf 'local L = {}\r\nreturn L\r\n' >"$projects/MeinAddon/Locales.lua"
head -c 4096 /dev/zero >"$projects/MeinAddon/Bilder/Icon.tga"
printf 'int main() { return 0; }\r\n' >"$projects/Werkzeugkiste/src/main.cpp"
pack() {
  "$wine" "$kistel_pack" "C:\\users\\anna\\Documents\\Projekte\\$1" "$1" >/dev/null 2>&1 </dev/null
}
pack MeinAddon
pack Werkzeugkiste
pack Werkzeugkiste

# Started as Explorer's "Mit Kistel verpacken" starts it: with the folder.
"$wine" "$kistel" 'C:\users\anna\Documents\Projekte\MeinAddon' >/dev/null 2>&1 </dev/null &
pids+=($!)
window=$(timeout 60 xdotool search --sync --name '^Kistel$' | head -n 1)
sleep 1
xdotool mousemove --window "$window" 200 458 click 1  # the pattern field
xdotool type --delay 2 "*.psd; Notizen/*"
xdotool mousemove --window "$window" 119 502 click 1  # "Jetzt verpacken"
for _ in $(seq 200); do
  [ -e "$profile/Kistel-Archiv/MeinAddon/MeinAddon-v0002.zip" ] && break
  sleep 0.1
done
sleep 1
xdotool mousemove --window "$window" 760 138 click 1  # first project in the list
xdotool mousemove --window "$window" 600 40           # pointer off every widget
sleep 1                                               # hover fades and redraws settle

mkdir -p "$(dirname "$output")"
import -window "$window" "$output"
echo "wrote $output"
