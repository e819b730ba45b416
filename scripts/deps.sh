#!/usr/bin/env bash
# Installs the Debian packages a group of tasks needs, only when some are missing.
#   scripts/deps.sh build|run|test|cross|windows|fuzz...
# build: compile the two programs; run: what the window needs at run time (xdg-open opens
# folders and archives); test: all of that plus what only the tests use; cross: build the
# Windows programs and their installer; windows: that and Wine, which runs their tests.
set -euo pipefail

# zlib deflates the entries of a compressed archive; the uploads speak HTTP through libcurl;
# the window keeps their tokens in the desktop's secret store through libsecret.
build_packages=(build-essential cmake pkg-config libfltk1.3-dev libx11-dev zlib1g-dev
                libcurl4-openssl-dev libsecret-1-dev)
run_packages=(xdg-utils)
# The window under a private X server; independent archive readers; the package test's
# tools: cpack's dpkg-shlibdeps (dpkg-dev) and file, the desktop entry, AppStream and man
# page checkers, and lintian for the package as a whole; zip writes the archives the
# project panel's reader is held against; git fills in a release build's commit keywords;
# git, Subversion and Mercurial make the repositories the externals tests fetch from.
test_packages=(libgtest-dev xvfb xdotool x11-utils xauth unzip zip p7zip-full libarchive-tools
               python3 python3-yaml dpkg-dev file desktop-file-utils appstream groff-base
               lintian git subversion mercurial)
# The cross build also compiles the icon writer for the build machine; makensis (nsis)
# makes the installer; zlib for Windows (libz-mingw-w64-dev) deflates the archives there.
cross_packages=(build-essential cmake g++-mingw-w64-x86-64 nsis libz-mingw-w64-dev)
windows_packages=("${cross_packages[@]}" wine64)
# libFuzzer harnesses (scripts/fuzz.sh): clang with its sanitizer and fuzzer run-time.
fuzz_packages=(clang libclang-rt-14-dev)

wanted=()
for group in "$@"; do
  case "$group" in
    build) wanted+=("${build_packages[@]}") ;;
    run) wanted+=("${run_packages[@]}") ;;
    test) wanted+=("${build_packages[@]}" "${run_packages[@]}" "${test_packages[@]}") ;;
    cross) wanted+=("${cross_packages[@]}") ;;
    windows) wanted+=("${windows_packages[@]}") ;;
    fuzz) wanted+=("${fuzz_packages[@]}") ;;
    *) echo "deps.sh: unknown group $group" >&2; exit 2 ;;
  esac
done

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
# Another apt-get or an unattended upgrade may hold the package lock: wait for it (up to
# ten minutes) rather than give up at once.
wait_for_lock=(-o DPkg::Lock::Timeout=600)
# The update takes the package lists' lock as well, which that setting does not cover in
# every apt: while that one is held it is tried again, for as long.
retry_seconds=${KISTEL_APT_RETRY_SECONDS:-5}
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
attempts=0
until "${as_root[@]}" apt-get "${wait_for_lock[@]}" update 2>"$errors"; do
  cat "$errors" >&2
  attempts=$((attempts + 1))
  if ! grep -q 'Could not get lock' "$errors" || [ "$attempts" -ge 120 ]; then exit 100; fi
  echo "deps.sh: another apt-get holds the package lists; trying again in ${retry_seconds} s" >&2
  sleep "$retry_seconds"
done
cat "$errors" >&2
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get "${wait_for_lock[@]}" install -y \
  --no-install-recommends "${missing[@]}"
