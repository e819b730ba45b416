#!/usr/bin/env bash
# Installs what the build needs, builds Kistel and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)" --target kistel kistel-pack
exec build/kistel
