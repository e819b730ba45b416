#!/usr/bin/env bash
# Installs the Debian packages a group of tasks needs, only when some are missing.
#   scripts/deps.sh build|run|test|cross|windows|fuzz...
# build: compile the two programs; run: what the window needs at run time (xdg-open opens
# folders and archives); test: all of that plus what only the tests use; cross: build the
# Windows programs and their installer; windows: that and Wine, which runs their tests.
set -euo pipefail

# The uploads speak HTTP through libcurl; the window keeps their tokens in the desktop's
# secret store through libsecret.
build_packages=(build-essential cmake pkg-config libfltk1.3-dev libx11-dev libcurl4-openssl-dev
                libsecret-1-dev)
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
# makes the installer.
cross_packages=(build-essential cmake g++-mingw-w64-x86-64 nsis)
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
"${as_root[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
