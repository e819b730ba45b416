#!/usr/bin/env bash
# Takes a picture of the project details after two runs of one addon with files added,
# removed and changed in between: the project selected in the list, its details scrolled
# with the mouse wheel past "Quelle:" into what changed from v0001 to v0002
# (docs/kistel-details.png by default).
#
#   scripts/screenshot-details.sh [BUILD_DIR] [OUTPUT.png]
#
# Needs what scripts/screenshot.sh needs. The display is $SCREENSHOT_DISPLAY, else the
# first free one from :99 on.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
output=${2:-docs/kistel-details.png}
. scripts/xvfb.sh
screenshot_setup "$build" kistel-details || exit 1

addon="$HOME/Projekte/MeinAddon"
mkdir -p "$addon/Bilder" "$addon/Locales"
printf '## Interface: 110000\n## Title: MeinAddon\n' >"$addon/MeinAddon.toc"
printf 'print("hallo")\n' >"$addon/Kern.lua"
printf 'local L = {}\nreturn L\n' >"$addon/Locales/deDE.lua"
printf 'local L = {}\nreturn L\n' >"$addon/Locales/enUS.lua"
printf 'alt\n' >"$addon/Veraltet.lua"
head -c 4096 /dev/zero >"$addon/Bilder/Icon.tga"
"$kistel_pack" "$addon" MeinAddon >/dev/null

printf 'print("hallo, Welt")\n' >"$addon/Kern.lua"
printf 'local L = {}\nL.hallo = "Hallo"\nreturn L\n' >"$addon/Locales/deDE.lua"
rm "$addon/Veraltet.lua"
printf 'print("neu")\n' >"$addon/Optionen.lua"
printf 'local L = {}\nreturn L\n' >"$addon/Locales/frFR.lua"
head -c 8192 /dev/zero >"$addon/Bilder/Rahmen.tga"
head -c 100 /dev/zero >"$addon/Bilder/Entwurf.psd"
"$kistel_pack" --keep-caches --exclude '*.psd' "$addon" MeinAddon >/dev/null

screenshot_window

xdotool mousemove --window "$window" 760 138 click 1  # the project in the list
sleep 0.5                                             # the two directories are read
xdotool mousemove --window "$window" 848 620 click --repeat 4 --delay 50 5  # wheel down
xdotool mousemove --window "$window" 600 40                                 # off every widget
sleep 1

mkdir -p "$(dirname "$output")"
import -window "$window" "$output"
echo "wrote $output"
