#!/usr/bin/env bash
# Takes two pictures of the main window under a private X server: after one packing run,
# with a few stored projects in the list (docs/kistel-window.png by default), and after a
# run with warnings, its status area scrolled to the last one with the mouse wheel
# (docs/kistel-warnings.png).
#
#   scripts/screenshot.sh [BUILD_DIR] [OUTPUT.png] [WARNINGS.png]
#
# Needs Xvfb, xdotool, xdpyinfo (x11-utils) and import (imagemagick). The display is
# $SCREENSHOT_DISPLAY, else the first free one from :99 on.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
output=${2:-docs/kistel-window.png}
warnings_output=${3:-docs/kistel-warnings.png}
. scripts/xvfb.sh
screenshot_setup "$build" kistel-demo || exit 1

projects="$HOME/Projekte"
mkdir -p "$projects/MeinAddon/Bilder" "$projects/Werkzeugkiste/src"
printf '## Interface: 110000\n## Title: MeinAddon\n' >"$projects/MeinAddon/MeinAddon.toc"
printf 'print("hallo")\n' >"$projects/MeinAddon/Kern.lua"
printf 'local L = {}\nreturn L\n' >"$projects/MeinAddon/Locales.lua"
head -c 4096 /dev/zero >"$projects/MeinAddon/Bilder/Icon.tga"
printf 'int main() { return 0; }\n' >"$projects/Werkzeugkiste/src/main.cpp"
"$kistel_pack" "$projects/MeinAddon" MeinAddon >/dev/null
"$kistel_pack" "$projects/Werkzeugkiste" Werkzeugkiste >/dev/null
"$kistel_pack" "$projects/Werkzeugkiste" Werkzeugkiste >/dev/null

screenshot_window

type_into() {
  xdotool mousemove --window "$window" "$1" "$2" click 1
  xdotool type --delay 2 "$3"
}
type_into 200 142 "$projects/MeinAddon"
type_into 200 208 "MeinAddon"
type_into 200 458 "*.psd; Notizen/*"
xdotool mousemove --window "$window" 119 502 click 1
for _ in $(seq 100); do
  [ -e "$HOME/Kistel-Archiv/MeinAddon/MeinAddon-v0002.zip" ] && break
  sleep 0.1
done
xdotool mousemove --window "$window" 760 138 click 1  # first project in the list
xdotool mousemove --window "$window" 600 40           # pointer off every widget
sleep 1                                               # hover fades and redraws settle

mkdir -p "$(dirname "$output")"
import -window "$window" "$output"
echo "wrote $output"

# An addon whose folder, TOC file and project name disagree, with a folder of its own name
# inside: all three structure warnings, more than the status area shows at once.
mkdir -p "$projects/Werkstatt/Werkstatt"
printf '## Interface: 110000\n## Title: Werkstatt\n' >"$projects/Werkstatt/Werkzeug.toc"
printf 'print("werkstatt")\n' >"$projects/Werkstatt/Kern.lua"
printf 'print("innen")\n' >"$projects/Werkstatt/Werkstatt/Innen.lua"
select_all_and_type() {
  xdotool mousemove --window "$window" "$1" "$2" click 1 key ctrl+a
  xdotool type --delay 2 "$3"
}
select_all_and_type 200 142 "$projects/Werkstatt"
select_all_and_type 200 208 "Werkstatt-Test"
xdotool key Return  # packs, as the button does
for _ in $(seq 100); do
  [ -e "$HOME/Kistel-Archiv/Werkstatt-Test/history.jsonl" ] && break
  sleep 0.1
done
xdotool mousemove --window "$window" 340 620 click --repeat 12 --delay 20 5  # wheel down
xdotool mousemove --window "$window" 600 40
sleep 1

mkdir -p "$(dirname "$warnings_output")"
import -window "$window" "$warnings_output"
echo "wrote $warnings_output"
