#!/usr/bin/env bash
# Builds the Windows program and packs the portable zip:
#   dist/draftsrt-<version>-win64.zip
# The folder dist/draftsrt-<version>-win64/ is left beside it, ready to run.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$here/scripts/setup.sh"
draftsrt_install_missing g++-mingw-w64-x86-64-posix mingw-w64-tools dpkg-dev zip
deps=$("$here/scripts/win-deps.sh")
build="${DRAFTSRT_WIN_BUILD:-$here/build-win}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DDRAFTSRT_WIN_DEPS="$deps" -DDRAFTSRT_BENCH=OFF >/dev/null
cmake --build "$build"

version=$(sed -n 's/^project(draftsrt VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
name="draftsrt-$version-win64"
out="$here/dist/$name"
rm -rf "$out" "$here/dist/$name.zip"
mkdir -p "$out/licenses"
cp "$build/draftsrt.exe" "$build/draftsrt-cli.exe" "$out/"
cp "$deps/bin/tcl86.dll" "$deps/bin/tk86.dll" "$deps/bin/zlib1.dll" "$out/"
# The script libraries: "tcl" and "tk" beside the program, and Tcl's module
# folder tcl8 (msgcat and friends), which Tcl finds only beside it too.
cp -r "$deps/lib/tcl8.6" "$out/tcl"
cp -r "$deps/lib/tk8.6" "$out/tk"
rm -rf "$out/tk/demos"
cp -r "$deps/lib/tcl8" "$out/tcl8"
cp "$deps"/licenses/* "$out/licenses/"
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$out/licenses/mingw-w64-runtime-copyright"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$out/licenses/gcc-runtime-copyright"
cp "$here/LICENSE" "$out/licenses/draftsrt-LICENSE"
sed 's/$/\r/' "$here/packaging/README-windows.txt" >"$out/README.txt"
(cd "$here/dist" && zip -qr "$name.zip" "$name")
echo "$here/dist/$name.zip"
