#!/usr/bin/env bash
# Installs what the build and the window need, builds Kistel and starts the window.
# Afterwards `cmake --install build` installs it; the tests are not built here (scripts/test.sh
# builds them into build-test/). The window needs a display: a desktop session, or DISPLAY
# set to a running X server.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh build run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKISTEL_BUILD_TESTS=OFF
cmake --build build -j"$(nproc)" --target kistel kistel-pack
exec build/kistel
