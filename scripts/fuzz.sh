#!/usr/bin/env bash
# Builds one libFuzzer harness with clang and runs it for a number of seconds, starting
# from its seed corpus.
#   scripts/fuzz.sh TARGET [SECONDS]         SECONDS defaults to 10
#   scripts/fuzz.sh all [SECONDS]            every target, one after the other
#   KISTEL_FUZZ_BUILD=/path scripts/fuzz.sh  build folder (default build-fuzz)
# A harness is tests/fuzz/<target>_fuzz.cpp; its seeds lie in tests/fuzz/corpus/<target>/,
# an optional dictionary in tests/fuzz/<target>.dict, and the sources it tests are listed
# below. Inputs the run finds worth keeping collect in the build folder, not in the seed
# corpus; a crash leaves its input there as crash-* and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(yaml_reader patterns history names load_checks zip_directory deflate upload_answers)
target=${1:?"Aufruf: scripts/fuzz.sh ZIEL|all [SEKUNDEN]"}
seconds=${2:-10}

if [ "$target" = all ]; then
  status=0
  for each in "${targets[@]}"; do "$0" "$each" "$seconds" || status=1; done
  exit "$status"
fi

base=(base/*.cpp platform/utf8.cpp)
libraries=()
case "$target" in
  yaml_reader)
    sources=("${base[@]}" pkgmeta/*.cpp reading/whole_file.cpp
      platform/file_ops.cpp platform/posix_file_ops.cpp platform/posix_files.cpp) ;;
  patterns) sources=("${base[@]}" selection/patterns.cpp) ;;
  history)
    sources=("${base[@]}" history/*.cpp
      platform/file_ops.cpp platform/posix_file_ops.cpp platform/posix_files.cpp) ;;
  names)
    sources=("${base[@]}" plan/entry_names.cpp findings/finding.cpp findings/finding_text.cpp
      findings/messages.cpp findings/load_findings_text.cpp zip/zip_directory.cpp
      selection/file_entry.cpp selection/patterns.cpp platform/file_ops.cpp
      platform/posix_file_ops.cpp platform/posix_files.cpp) ;;
  load_checks)
    sources=("${base[@]}" addon/*.cpp judge/load_checks.cpp findings/load_findings_text.cpp
      findings/finding.cpp findings/finding_text.cpp findings/messages.cpp zip/zip_directory.cpp
      reading/read_ahead.cpp reading/whole_file.cpp
      selection/file_entry.cpp platform/file_ops.cpp platform/processors.cpp
      platform/posix_file_ops.cpp platform/posix_files.cpp platform/posix_processors.cpp) ;;
  zip_directory)
    sources=("${base[@]}" zip/zip_directory.cpp browser/version_changes.cpp
      platform/file_ops.cpp platform/posix_file_ops.cpp platform/posix_files.cpp) ;;
  deflate) sources=(zip/deflate.cpp tests/support/inflate.cpp); libraries=(-lz) ;;
  upload_answers)
    sources=("${base[@]}" upload/json_value.cpp upload/game_versions.cpp upload/services.cpp
      upload/archive_facts.cpp zip/zip_directory.cpp zip/zip_entry_bytes.cpp
      platform/file_ops.cpp platform/posix_file_ops.cpp platform/posix_files.cpp
      platform/posix_http.cpp zip/crc32.cpp zip/crc32_clmul.cpp)
    libraries=(-lz -ldl) ;;
  *) echo "fuzz.sh: unknown target $target" >&2; exit 2 ;;
esac

clang=${CLANGXX:-clang++}
[ -n "${CLANGXX:-}" ] || scripts/deps.sh fuzz || exit 2

build=${KISTEL_FUZZ_BUILD:-build-fuzz}
mkdir -p "$build/corpus-$target"
binary="$build/${target}_fuzz"
"$clang" -std=c++20 -g -O1 -Wall -Wextra -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=undefined -I. "tests/fuzz/${target}_fuzz.cpp" "${sources[@]}" \
  "${libraries[@]}" -o "$binary"

options=(-max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -max_len=4096
  -print_final_stats=1 -artifact_prefix="$build/")
[ -f "tests/fuzz/$target.dict" ] && options+=(-dict="tests/fuzz/$target.dict")
echo "=== fuzzing $target for $seconds s"
UBSAN_OPTIONS=print_stacktrace=1 "$binary" "${options[@]}" "$build/corpus-$target" \
  "tests/fuzz/corpus/$target"
