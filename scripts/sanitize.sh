#!/usr/bin/env bash
# Builds every test program twice more and runs the tests in each build:
#   build-asan  AddressSanitizer and UndefinedBehaviorSanitizer (any report fails the test)
#   build-tsan  ThreadSanitizer
#   scripts/sanitize.sh [asan|tsan]...     default: both
# Expects the packages of scripts/deps.sh test and a display in DISPLAY for the window
# tests (scripts/test.sh provides one). The Debian package test is left out: it checks
# what the ordinary build installs, and a sanitized program depends on the sanitizer's
# run-time library. Leaks inside fontconfig, which the toolkit keeps until exit, are
# suppressed in tests/sanitizers/lsan.supp; nothing of ours is. tests/sanitizers/tsan.supp
# names glib's own threads (libsecret's) and the threads a stop signal's sudden end leaves.
set -uo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(asan tsan)

status=0
for kind in "${kinds[@]}"; do
  case "$kind" in
    asan) flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined" ;;
    tsan) flags="-fsanitize=thread" ;;
    *) echo "sanitize.sh: unknown build $kind" >&2; exit 2 ;;
  esac
  build="build-$kind"
  echo "=== $build: $flags"
  # -O1 keeps the sanitized programs quick enough; the frame pointers give whole stacks.
  # GCC's -Wmaybe-uninitialized misfires inside <regex> and <functional> once the
  # sanitizers' instrumentation is in; the ordinary build keeps the warning.
  if ! cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DKISTEL_BUILD_TESTS=ON \
    -DKISTEL_BUILD_GUI=ON \
    -DCMAKE_CXX_FLAGS="-O1 -g -fno-omit-frame-pointer -Wno-maybe-uninitialized $flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null; then
    echo "FAILED: configure $build" >&2
    status=1
    continue
  fi
  if ! cmake --build "$build" -j"$(nproc)"; then
    echo "FAILED: build $build" >&2
    status=1
    continue
  fi
  (
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1"
    export LSAN_OPTIONS="suppressions=$repo/tests/sanitizers/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$repo/tests/sanitizers/tsan.supp"
    cd "$build" && ctest --output-on-failure -j"$(nproc)" --timeout 900 -LE package
  ) || { echo "FAILED: tests in $build" >&2; status=1; }
done
exit "$status"
