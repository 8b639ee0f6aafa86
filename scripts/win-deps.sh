#!/usr/bin/env bash
# Builds the Windows (x86_64, mingw-w64) dependencies from Debian's own source
# packages: Tcl 8.6 and Tk 8.6 (DLLs, import libraries, script libraries),
# simdjson's single-header sources, and GoogleTest from /usr/src/googletest;
# OpenCC's converting core (with its marisa-trie) as a static library, from
# OpenCC's own package in the npm registry, as Debian's archive holds no
# buildable OpenCC sources for it, with the configurations and dictionaries
# of the system's OpenCC (Debian's libopencc1.1 and libopencc-data), which
# are the same bytes on every architecture.
# The result is cached outside the clone, keyed by the package versions, and
# reused while it is complete. Prints the prefix on standard output.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
host=x86_64-w64-mingw32
cache_root="${DRAFTSRT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/draftsrt}"
mkdir -p "$cache_root"

source "$here/scripts/apt-private.sh" win-deps
tcl_version=$(source_version tcl8.6)
tk_version=$(source_version tk8.6)
simdjson_version=$(source_version simdjson)
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
# OpenCC's sources: one release, checked against its known SHA-256.
opencc_version=1.1.8
opencc_sha256=c77c6fc39ae45a7ff08e6e5ef7f35631e85298289a54bcd047ef21e98457d3ca
opencc_data=/usr/share/opencc
opencc_data_version=$(dpkg-query -W -f='${Version}' libopencc1.1 2>/dev/null || true)
[ -n "$opencc_data_version" ] && [ -f "$opencc_data/STPhrases.ocd2" ] || {
  echo "win-deps: OpenCC's dictionaries are missing: install libopencc-dev" >&2
  exit 1
}
[ -n "$tcl_version" ] && [ -n "$tk_version" ] && [ -n "$simdjson_version" ] || {
  echo "win-deps: cannot find the source packages" >&2
  exit 1
}

# Bump the recipe when this script's output changes.
recipe=6
key="r$recipe-tcl-$tcl_version-tk-$tk_version-simdjson-$simdjson_version-gtest-$gtest_version"
key="$key-opencc-$opencc_version-dicts-$opencc_data_version"
key=${key//[:+~]/_}
prefix="$cache_root/win64-$key"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

echo "win-deps: building $key" >&2
rm -rf "$prefix" "$prefix.src"
mkdir -p "$prefix.src"
cd "$prefix.src"
apt-get "${apt_opts[@]}" source -qq "tcl8.6=$tcl_version" "tk8.6=$tk_version" "simdjson=$simdjson_version" >&2 2>/dev/null ||
  apt-get "${apt_opts[@]}" source -qq "tcl8.6=$tcl_version" "tk8.6=$tk_version" "simdjson=$simdjson_version" >&2

opencc_tarball="$cache_root/npm/opencc-$opencc_version.tgz"
if ! echo "$opencc_sha256  $opencc_tarball" | sha256sum -c --status 2>/dev/null; then
  mkdir -p "$cache_root/npm"
  rm -f "$opencc_tarball"
  (cd "$cache_root/npm" && npm pack --silent "opencc@$opencc_version" >&2)
  echo "$opencc_sha256  $opencc_tarball" | sha256sum -c --status || {
    echo "win-deps: opencc-$opencc_version.tgz is not the release this build expects" >&2
    exit 1
  }
fi
mkdir -p "$prefix.src/opencc"
tar -C "$prefix.src/opencc" -xzf "$opencc_tarball"

jobs=${DRAFTSRT_JOBS:-$(nproc)}
tcl_src=$(ls -d tcl8.6-*/ | head -n1)
tk_src=$(ls -d tk8.6-*/ | head -n1)
simdjson_src=$(ls -d simdjson-*/ | head -n1)
tcl_src=$prefix.src/${tcl_src%/} tk_src=$prefix.src/${tk_src%/} simdjson_src=$prefix.src/${simdjson_src%/}

# Tcl and Tk twice: as DLLs (the folder form of the program) and as static
# libraries (the single-file program). Both are configured for a fixed
# prefix that exists nowhere and installed under INSTALL_ROOT, and compiled
# with the source folder mapped away, so no path of this machine ends up in
# the libraries or the programs built from them; the DLLs are linked without
# a time stamp, so that they are the same bytes whenever they are built.
fixed=/draftsrt-win64
staging=$prefix.src/install
flags="-O2 -ffile-prefix-map=$prefix.src=."
for kind in shared static; do
  shared=--enable-shared
  [ $kind = static ] && shared=--disable-shared
  mkdir -p "$prefix.src/tcl-$kind" "$prefix.src/tk-$kind"
  (cd "$prefix.src/tcl-$kind" &&
    CFLAGS="$flags" LDFLAGS="-Wl,--no-insert-timestamp" "$tcl_src/win/configure" --host=$host --enable-64bit --enable-threads $shared \
      --prefix=$fixed >&2 && make -j"$jobs" >&2)
  (cd "$prefix.src/tk-$kind" &&
    CFLAGS="$flags" LDFLAGS="-Wl,--no-insert-timestamp" "$tk_src/win/configure" --host=$host --enable-64bit --enable-threads $shared \
      --prefix=$fixed --with-tcl="$prefix.src/tcl-$kind" >&2 && make -j"$jobs" >&2)
done
(cd "$prefix.src/tcl-shared" && make install INSTALL_ROOT="$staging" >&2)
(cd "$prefix.src/tk-shared" && make install INSTALL_ROOT="$staging" >&2)
mkdir -p "$prefix"
cp -a "$staging$fixed"/. "$prefix/"
# The static libraries, and the resources a static Tk needs in the program
# (its cursors, the classic buttons' bitmap, the file dialog templates).
mkdir -p "$prefix/static/lib"
cp "$prefix.src/tcl-static"/libtcl86.a "$prefix.src/tcl-static"/libtclstub86.a \
  "$prefix.src/tk-static"/libtk86.a "$prefix.src/tk-static"/libtkstub86.a "$prefix/static/lib/"
cp -r "$tk_src/win/rc" "$prefix/static/tk-rc"

mkdir -p "$prefix/simdjson"
cp "$simdjson_src/singleheader/simdjson.h" "$simdjson_src/singleheader/simdjson.cpp" "$prefix/simdjson/"
cp "$simdjson_src/LICENSE" "$prefix/simdjson/LICENSE"
mkdir -p "$prefix/licenses"
cp "$tcl_src/license.terms" "$prefix/licenses/tcl-license.terms"
cp "$tk_src/license.terms" "$prefix/licenses/tk-license.terms"
cp "$simdjson_src/LICENSE" "$prefix/licenses/simdjson-LICENSE"
# zlib1.dll comes from Tcl's bundled zlib; its licence is in the header.
sed -n '/Copyright (C)/,/\*\//p' "$tcl_src/compat/zlib/zlib.h" >"$prefix/licenses/zlib-license.txt"

cmake -S /usr/src/googletest -B "$prefix.src/googletest-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF >&2
cmake --build "$prefix.src/googletest-build" >&2
cmake --install "$prefix.src/googletest-build" >&2

# OpenCC: the library, then the configurations --convert offers and the
# dictionaries they name.
cmake -S "$here/cmake/opencc" -B "$prefix.src/opencc-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix/opencc" -DOPENCC_SOURCE="$prefix.src/opencc/package" >&2
cmake --build "$prefix.src/opencc-build" -j "$jobs" >&2
cmake --install "$prefix.src/opencc-build" >&2
mkdir -p "$prefix/opencc/data"
for name in s2t s2tw s2twp s2hk t2s tw2s tw2sp hk2s t2tw t2hk; do
  cp "$opencc_data/$name.json" "$prefix/opencc/data/"
  for dict in $(sed -n 's/.*"file": *"\([^"]*\)".*/\1/p' "$opencc_data/$name.json"); do
    cp "$opencc_data/$dict" "$prefix/opencc/data/"
  done
done
cp "$prefix.src/opencc/package/LICENSE" "$prefix/licenses/opencc-LICENSE"
cp "$prefix.src/opencc/package/deps/marisa-0.2.6/COPYING.md" "$prefix/licenses/marisa-trie-COPYING.md"

rm -rf "$prefix.src"
touch "$prefix/.complete"
echo "$prefix"
