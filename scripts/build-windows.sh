#!/usr/bin/env bash
# Cross-builds the Windows programs with Debian's mingw-w64 into build-win/:
#   kistel.exe                    the window program
#   kistel-pack.exe               the terminal program
#   Kistel-Setup-<version>.exe    the installer (NSIS's makensis)
#   Kistel-<version>-portable.zip both programs with the licence
# The window program needs FLTK 1.3 built for Windows, which Debian does not ship. It is
# compiled from the FLTK release archive beside the repository
# (../shared/third_party/fltk-1.3.9-source.tar.gz, checked against its sha256) into
# build-win-fltk/, once: static libraries with FLTK's own zlib, libpng and libjpeg, no test
# programs, no fluid. The finished FLTK is also kept in a cache folder of the machine, so a
# fresh clone takes it from there instead of compiling it again. Without the archive only
# kistel-pack.exe is built, and the script says where FLTK comes from.
#
#   scripts/build-windows.sh
#   KISTEL_WIN_BUILD=DIR        build folder (default build-win)
#   KISTEL_WIN_TESTS=ON|OFF     build the test programs too (a new build folder: OFF)
#   KISTEL_FLTK_ARCHIVE=FILE    the FLTK source archive (default: see above)
#   KISTEL_BUILD_CACHE=DIR      the machine's cache (default ~/.cache/kistel-build)
#   KISTEL_JOBS=N               parallel compile jobs (default: the number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

scripts/deps.sh cross

absolute() {
  case "$1" in /*) printf '%s\n' "$1" ;; *) printf '%s\n' "$repo/$1" ;; esac
}

build=$(absolute "${KISTEL_WIN_BUILD:-build-win}")
fltk=$repo/build-win-fltk
fltk_version=1.3.9
fltk_sha256=cd7d2bd2e01195d247ab64692adf2e07d7e89eff8ea312f0709990aee77c1232
fltk_archive=$(absolute "${KISTEL_FLTK_ARCHIVE:-../shared/third_party/fltk-$fltk_version-source.tar.gz}")
cache=$(absolute "${KISTEL_BUILD_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kistel-build}")
jobs=${KISTEL_JOBS:-$(nproc)}
toolchain=$repo/cmake/mingw-w64-x86_64.cmake

# Everything FLTK's build is told. Its own zlib, libpng and libjpeg: the system's are
# Linux libraries (and FLTK takes a system zlib only with a system libpng). Its zlib has
# every name prefixed (fltk_z_deflate), so it does not clash with the zlib for Windows
# (libz-mingw-w64-dev) that the archive writer deflates with. No OpenGL, Cairo or
# documentation, and no test programs: they would need fluid, which a cross build does
# not make.
fltk_options=(
  -DCMAKE_BUILD_TYPE=Release
  -DOPTION_BUILD_SHARED_LIBS=OFF
  -DOPTION_USE_SYSTEM_ZLIB=OFF -DOPTION_USE_SYSTEM_LIBPNG=OFF -DOPTION_USE_SYSTEM_LIBJPEG=OFF
  -DOPTION_USE_GL=OFF -DOPTION_CAIRO=OFF
  -DFLTK_BUILD_TEST=OFF -DFLTK_BUILD_EXAMPLES=OFF
  -DOPTION_BUILD_HTML_DOCUMENTATION=OFF -DOPTION_BUILD_PDF_DOCUMENTATION=OFF
)

# Builds FLTK from the archive into the prefix $1 (which must not exist yet).
build_fltk() {
  local prefix=$1 work
  work=$(mktemp -d "$fltk/work.XXXXXX")
  echo "Building FLTK $fltk_version for Windows (once) ..."
  local started=$SECONDS
  tar -xzf "$fltk_archive" -C "$work"
  cmake -S "$work/fltk-$fltk_version" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$prefix" "${fltk_options[@]}" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; return 1; }
  cmake --build "$work/build" -j"$jobs" >"$work/build.log" 2>&1 ||
    { tail -n 50 "$work/build.log" >&2; return 1; }
  cmake --install "$work/build" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; return 1; }
  # The installed FLTKConfig.cmake names its include folder by the absolute prefix; named
  # from the file's own place, the prefix can be copied to and from the cache.
  sed -i 's|^set (FLTK_INCLUDE_DIRS .*|set (FLTK_INCLUDE_DIRS "${CMAKE_CURRENT_LIST_DIR}/../include")|' \
    "$prefix/CMake/FLTKConfig.cmake"
  grep -q 'CMAKE_CURRENT_LIST_DIR}/../include' "$prefix/CMake/FLTKConfig.cmake" ||
    { echo "FLTKConfig.cmake has no include line to rewrite" >&2; return 1; }
  rm -rf "$prefix/share" "$prefix/bin" "$work"
  echo "FLTK built in $((SECONDS - started)) s."
}

# Makes build-win-fltk/prefix hold FLTK built with exactly this archive, compiler and
# options: as it is, from the machine's cache, or built now (and then cached).
prepare_fltk() {
  local compiler key cached
  compiler=$(x86_64-w64-mingw32-g++-posix --version | head -n 1)
  key=$( (printf '%s\n' "$fltk_sha256" "$compiler" "${fltk_options[@]}"; cat "$toolchain") |
    sha256sum | cut -c 1-16)
  if [ "$(cat "$fltk/prefix/build-key" 2>/dev/null)" = "$key" ]; then
    echo "FLTK $fltk_version: $fltk/prefix"
    return 0
  fi
  rm -rf "$fltk/prefix"
  mkdir -p "$fltk"
  if ! mkdir -p "$cache" 2>/dev/null || ! (: >>"$cache/fltk.lock") 2>/dev/null; then
    echo "note: no cache folder $cache; FLTK is built for this clone only" >&2
    build_fltk "$fltk/prefix" && echo "$key" >"$fltk/prefix/build-key"
    return
  fi
  cached=$cache/fltk-$fltk_version-mingw64-$key
  # One build at a time per machine; a second script waits and then copies its result.
  exec 9>>"$cache/fltk.lock"
  flock 9
  if [ ! -f "$cached/build-key" ]; then
    build_fltk "$fltk/prefix" || { exec 9>&-; return 1; }
    echo "$key" >"$fltk/prefix/build-key"
    # Published by one rename, so the cache never holds half a build.
    rm -rf "$cached.new"
    cp -a "$fltk/prefix" "$cached.new" && mv "$cached.new" "$cached" ||
      echo "note: FLTK not kept in $cache" >&2
  else
    echo "FLTK $fltk_version from the cache: $cached"
    cp -a "$cached" "$fltk/prefix"
  fi
  exec 9>&-
}

gui=ON
if [ ! -f "$fltk_archive" ]; then
  cat >&2 <<EOF
The FLTK source archive is not there: $fltk_archive
The window program kistel.exe, the installer and the portable ZIP need FLTK $fltk_version
built for Windows, which Debian does not ship. It is compiled from the FLTK project's
release archive fltk-$fltk_version-source.tar.gz (sha256 $fltk_sha256),
which lies in ../shared/third_party/ beside the repository on the developer machines and
in CI; KISTEL_FLTK_ARCHIVE names another place. Building kistel-pack.exe only.
EOF
  gui=OFF
else
  actual=$(sha256sum "$fltk_archive" | cut -d ' ' -f 1)
  if [ "$actual" != "$fltk_sha256" ]; then
    echo "FAILED: $fltk_archive has sha256 $actual, expected $fltk_sha256" >&2
    exit 1
  fi
  prepare_fltk
fi

configure=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo
           -DKISTEL_BUILD_GUI="$gui")
[ "$gui" = ON ] && configure+=(-DFLTK_DIR="$fltk/prefix/CMake")
if [ -n "${KISTEL_WIN_TESTS:-}" ]; then
  configure+=(-DKISTEL_BUILD_TESTS="$KISTEL_WIN_TESTS")
elif [ ! -f "$build/CMakeCache.txt" ]; then
  configure+=(-DKISTEL_BUILD_TESTS=OFF)
fi
cmake -S "$repo" -B "$build" "${configure[@]}"

targets=(kistel-pack)
[ "$gui" = ON ] && targets+=(kistel windows_installer windows_portable_zip)
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

echo "Built in $build:"
for file in "$build"/kistel.exe "$build"/kistel-pack.exe "$build"/Kistel-Setup-*.exe \
            "$build"/Kistel-*-portable.zip; do
  if [ -f "$file" ]; then echo "  $(basename "$file")"; fi
done
