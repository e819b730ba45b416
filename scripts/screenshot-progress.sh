#!/usr/bin/env bash
# Takes a picture of the main window half-way through the copy of one large file, with the
# progress bar, the progress line, the time left and the "Abbrechen" button
# (docs/kistel-progress.png by default), then presses "Abbrechen" and checks that the run
# left no archive behind.
#
#   scripts/screenshot-progress.sh [BUILD_DIR] [OUTPUT.png]
#
# Writes about 2 GB of generated files into a temporary folder (removed at the end). Needs
# Xvfb, xdotool, xdpyinfo (x11-utils), import (imagemagick) and python3. The display is
# $SCREENSHOT_DISPLAY, else the first free one from :99 on.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
output=${2:-docs/kistel-progress.png}
. scripts/xvfb.sh
screenshot_setup "$build" kistel-progress-demo || exit 1

# A few small files and one of 2 GB, which the bar crosses while it is being copied.
source="$HOME/Projekte/Texturpaket"
python3 - "$source" <<'PY'
import os, sys
root = sys.argv[1]
os.makedirs(os.path.join(root, "teile"))
for f in range(40):
    with open(os.path.join(root, "teile", f"textur{f:02d}.blp"), "wb") as out:
        out.write(os.urandom(20_000 + f * 100))
block = os.urandom(16 << 20)
with open(os.path.join(root, "Texturen.pak"), "wb") as out:
    for _ in range(128):
        out.write(block)
PY

screenshot_window "$source"

part="$HOME/Kistel-Archiv/Texturpaket/Texturpaket-v0001.zip.part"
xdotool mousemove --window "$window" 119 502 click 1  # "Jetzt verpacken"
for _ in $(seq 100); do
  [ -e "$part" ] && break
  sleep 0.05
done
[ -e "$part" ] || { echo "the run did not start writing" >&2; exit 1; }
xdotool mousemove --window "$window" 600 40  # pointer off every widget
# Half-way through the large file, measured by the part file's growth (a machine's speed
# varies too much for a fixed wait), then one more progress update.
for _ in $(seq 1000); do
  size=$(stat -c %s "$part" 2>/dev/null || echo 0)
  [ "$size" -ge 900000000 ] && break
  sleep 0.02
done
sleep 0.15
import -window "$window" "$output"
echo "wrote $output"

xdotool mousemove --window "$window" 590 543 click 1  # "Abbrechen"
for _ in $(seq 100); do
  [ -e "$part" ] || break
  sleep 0.05
done
left=$(ls -A "$HOME/Kistel-Archiv/Texturpaket" | grep -vx '.kistel.lock' || true)
if [ -e "$part" ] || [ -n "$left" ]; then
  echo "the cancelled run left something behind: ${left:-the part file}" >&2
  exit 1
fi
echo "cancelled: no archive, no part file, no history"
