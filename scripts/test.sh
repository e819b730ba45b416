#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, starts a private X server for the
# window tests, runs CTest, then the Windows build's tests under Wine.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh test windows || exit 1

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
cmake --build build -j"$(nproc)" || exit 1

# A display of our own, so the window tests neither need nor disturb a desktop.
display_number=90
while [ -e "/tmp/.X11-unix/X${display_number}" ] || [ -e "/tmp/.X${display_number}-lock" ]; do
  display_number=$((display_number + 1))
done
Xvfb ":${display_number}" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null' EXIT
export DISPLAY=":${display_number}"
for _ in $(seq 50); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done

status=0
(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 600) || status=1

if [ -x scripts/test-windows.sh ]; then
  scripts/test-windows.sh || status=1
fi
exit "$status"
