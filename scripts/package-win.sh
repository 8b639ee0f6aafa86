#!/usr/bin/env bash
# Builds the Windows program in build-win/ (or $DRAFTSRT_WIN_BUILD) and both
# downloads there: the single-file program and the folder form as a zip
# (CPack). Copies them to dist/ and prints their paths:
#   dist/draftsrt-<version>-win64.exe   one file, nothing to unpack
#   dist/draftsrt-<version>-win64.zip   the program beside its DLLs and script libraries
# Times inside the zip come from the commit (SOURCE_DATE_EPOCH), so two
# builds of one commit give the same bytes.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$here/scripts/setup.sh"
draftsrt_install_missing g++-mingw-w64-x86-64-posix mingw-w64-tools dpkg-dev tcl8.6 strip-nondeterminism
# npm fetches OpenCC's sources (scripts/win-deps.sh); any npm client will do.
command -v npm >/dev/null || draftsrt_install_missing npm
deps=$("$here/scripts/win-deps.sh")
build="${DRAFTSRT_WIN_BUILD:-$here/build-win}"
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$here" log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DDRAFTSRT_WIN_DEPS="$deps" -DDRAFTSRT_BENCH=OFF >/dev/null
cmake --build "$build"
cmake --build "$build" --target package >/dev/null

version=$(sed -n 's/^project(draftsrt VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
name="draftsrt-$version-win64"
[ -n "${DRAFTSRT_NO_DIST:-}" ] && { echo "$build/$name.exe"; echo "$build/$name.zip"; exit 0; }
mkdir -p "$here/dist"
cp "$build/$name.exe" "$build/$name.zip" "$here/dist/"
echo "$here/dist/$name.exe"
echo "$here/dist/$name.zip"
