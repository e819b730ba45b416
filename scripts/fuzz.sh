#!/usr/bin/env bash
# Builds one libFuzzer harness with clang and runs it for a number of seconds, starting
# from its seed corpus.
#   scripts/fuzz.sh yaml_reader 10        target name, seconds (default 10)
#   KISTEL_FUZZ_BUILD=/path scripts/fuzz.sh ...   build folder (default build-fuzz)
# A harness is tests/fuzz/<name>_fuzz.cpp; its seeds lie in tests/fuzz/corpus/<name>/, an
# optional dictionary in tests/fuzz/<name>.dict, and the sources it tests are listed below.
# Inputs the run finds worth keeping collect in the build folder, not in the seed corpus; a
# crash leaves its input there as crash-* and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:?"Aufruf: scripts/fuzz.sh ZIEL [SEKUNDEN]"}
seconds=${2:-10}

case "$target" in
  yaml_reader) sources=(pkgmeta/yaml_reader.cpp) ;;
  *) echo "fuzz.sh: unknown target $target" >&2; exit 2 ;;
esac

clang=${CLANGXX:-clang++}
[ -n "${CLANGXX:-}" ] || scripts/deps.sh fuzz || exit 2

build=${KISTEL_FUZZ_BUILD:-build-fuzz}
mkdir -p "$build/corpus-$target"
binary="$build/${target}_fuzz"
"$clang" -std=c++20 -g -O1 -Wall -Wextra -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=undefined -I. "tests/fuzz/${target}_fuzz.cpp" "${sources[@]}" -o "$binary"

options=(-max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -max_len=4096
  -print_final_stats=1 -artifact_prefix="$build/")
[ -f "tests/fuzz/$target.dict" ] && options+=(-dict="tests/fuzz/$target.dict")
UBSAN_OPTIONS=print_stacktrace=1 "$binary" "${options[@]}" "$build/corpus-$target" \
  "tests/fuzz/corpus/$target"
