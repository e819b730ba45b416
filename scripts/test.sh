#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, starts a private X server for the
# window tests, runs CTest; then the same tests in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer and in one with ThreadSanitizer, each fuzz harness for a few
# seconds, and the Windows build's tests under Wine.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh test windows fuzz || exit 1

# A build folder of its own: scripts/run.sh builds a release without tests into build/,
# and sharing one folder would rebuild everything each time the other ran.
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKISTEL_BUILD_TESTS=ON || exit 1
cmake --build build-test -j"$(nproc)" || exit 1

# A display of our own, so the window tests neither need nor disturb a desktop.
. scripts/xvfb.sh
start_xvfb 90 || { echo "Xvfb did not start" >&2; exit 1; }
trap 'kill "$xvfb_pid" 2>/dev/null' EXIT
export DISPLAY=$xvfb_display

status=0
(cd build-test && ctest --output-on-failure -j"$(nproc)" --timeout 600) || status=1

scripts/sanitize.sh asan tsan || status=1
scripts/fuzz.sh all 10 || status=1

if [ -x scripts/test-windows.sh ]; then
  scripts/test-windows.sh || status=1
fi
exit "$status"
