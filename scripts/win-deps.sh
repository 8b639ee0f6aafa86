#!/usr/bin/env bash
# Builds the Windows (x86_64, mingw-w64) dependencies from Debian's own source
# packages: Tcl 8.6 and Tk 8.6 (DLLs, import libraries, script libraries),
# simdjson's single-header sources, and GoogleTest from /usr/src/googletest.
# The result is cached outside the clone, keyed by the package versions, and
# reused while it is complete. Prints the prefix on standard output.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
host=x86_64-w64-mingw32
cache_root="${DRAFTSRT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/draftsrt}"
mkdir -p "$cache_root"

# A private apt configuration whose source list adds deb-src entries for the
# suites the system uses; the system's own lists stay untouched.
apt_dir="$cache_root/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial"
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
{
  for suite in "$codename" "$codename-updates"; do
    echo "deb-src http://deb.debian.org/debian $suite main"
  done
  echo "deb-src http://deb.debian.org/debian-security $codename-security main"
} >"$apt_dir/sources.list"
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache::Archives=$apt_dir/archives"
  -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root")

source_version() {  # package -> newest source version in the private lists
  apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -V | tail -n1
}

if [ -z "$(ls -A "$apt_dir/lists" 2>/dev/null | grep -v partial)" ] || [ -n "${DRAFTSRT_REFRESH_SOURCES:-}" ]; then
  apt-get "${apt_opts[@]}" update -qq >&2
fi
tcl_version=$(source_version tcl8.6)
tk_version=$(source_version tk8.6)
simdjson_version=$(source_version simdjson)
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
[ -n "$tcl_version" ] && [ -n "$tk_version" ] && [ -n "$simdjson_version" ] || {
  echo "win-deps: cannot find the source packages" >&2
  exit 1
}

# Bump the recipe when this script's output changes.
recipe=2
key="r$recipe-tcl-$tcl_version-tk-$tk_version-simdjson-$simdjson_version-gtest-$gtest_version"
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

jobs=$(nproc)
tcl_src=$(ls -d tcl8.6-*/ | head -n1)
tk_src=$(ls -d tk8.6-*/ | head -n1)
simdjson_src=$(ls -d simdjson-*/ | head -n1)

(cd "$tcl_src/win" &&
  ./configure --host=$host --enable-64bit --enable-threads --prefix="$prefix" >&2 &&
  make -j"$jobs" >&2 && make install >&2)
(cd "$tk_src/win" &&
  ./configure --host=$host --enable-64bit --enable-threads --prefix="$prefix" \
    --with-tcl="$prefix.src/$tcl_src/win" >&2 &&
  make -j"$jobs" >&2 && make install >&2)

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

rm -rf "$prefix.src"
touch "$prefix/.complete"
echo "$prefix"
