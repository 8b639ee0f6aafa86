#!/usr/bin/env bash
# Builds the static libraries the Linux programs link, so that draftsrt-cli
# starts without loading and relocating shared libraries: simdjson (its
# single-header sources) and OpenCC's converting core, both from Debian's own
# source packages of the release the system runs, OpenCC the same version as
# the system's libopencc and built without its bundled marisa-trie (the
# programs link libmarisa.a from libmarisa-dev). Compiled with the flags
# Debian compiles these libraries with.
# The result is cached outside the clone, keyed by the package versions, and
# reused while it is complete. Prints the prefix on standard output.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache_root="${DRAFTSRT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/draftsrt}"
mkdir -p "$cache_root"

installed() { dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null || true; }
opencc_version=$(installed libopencc1.1)
marisa_version=$(installed libmarisa-dev)
[ -n "$opencc_version" ] && [ -n "$marisa_version" ] && [ -f /usr/include/marisa.h ] || {
  echo "linux-deps: OpenCC or marisa is missing: install libopencc-dev and libmarisa-dev" >&2
  exit 1
}
simdjson_version=$(installed libsimdjson-dev)

# Bump the recipe when this script's output, or cmake/opencc's, changes.
recipe=1
key() { local k="r$recipe-simdjson-$1-opencc-$opencc_version-marisa-$marisa_version"; echo "${k//[:+~]/_}"; }
# A complete build of the versions the system has installed is used without
# asking apt anything, so that a build needs no network once it is cached.
if [ -n "$simdjson_version" ] && [ -f "$cache_root/linux-$(key "$simdjson_version")/.complete" ]; then
  echo "$cache_root/linux-$(key "$simdjson_version")"
  exit 0
fi

source "$here/scripts/apt-private.sh" linux-deps
# simdjson: the system's version when its sources are there, else the newest.
has_source() { apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null | grep -qx "Version: $2"; }
if [ -z "$simdjson_version" ] || ! has_source simdjson "$simdjson_version"; then
  simdjson_version=$(source_version simdjson)
fi
has_source opencc "$opencc_version" || {
  echo "linux-deps: Debian's sources of opencc $opencc_version are not in the archive" >&2
  exit 1
}
[ -n "$simdjson_version" ] || { echo "linux-deps: cannot find simdjson's source package" >&2; exit 1; }

prefix="$cache_root/linux-$(key "$simdjson_version")"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

echo "linux-deps: building $(basename "$prefix")" >&2
rm -rf "$prefix" "$prefix.src"
mkdir -p "$prefix.src" "$prefix/lib" "$prefix/include"
cd "$prefix.src"
apt-get "${apt_opts[@]}" source -qq "simdjson=$simdjson_version" "opencc=$opencc_version" >/dev/null 2>&1 ||
  apt-get "${apt_opts[@]}" source -qq "simdjson=$simdjson_version" "opencc=$opencc_version" >&2
simdjson_src=$prefix.src/$(ls -d simdjson-*/ | head -n1)
opencc_src=$prefix.src/$(ls -d opencc-*/ | head -n1)
jobs=${DRAFTSRT_JOBS:-4}

# simdjson: one translation unit, built as Debian builds the shared library
# (optimised, no assertions), while OpenCC's core compiles beside it.
g++ -std=c++17 -O2 -DNDEBUG -fPIE -w "-ffile-prefix-map=$prefix.src=." \
  -c "$simdjson_src/singleheader/simdjson.cpp" -o "$prefix.src/simdjson.o" &
simdjson_pid=$!
cmake -S "$here/cmake/opencc" -B "$prefix.src/opencc-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_INSTALL_PREFIX="$prefix" -DOPENCC_SOURCE="${opencc_src%/}" -DOPENCC_DATA_DIR=/usr/share/opencc >/dev/null
cmake --build "$prefix.src/opencc-build" -j "$jobs" >/dev/null
cmake --install "$prefix.src/opencc-build" >/dev/null
wait $simdjson_pid
ar rcsD "$prefix/lib/libsimdjson.a" "$prefix.src/simdjson.o"
cp "$simdjson_src/singleheader/simdjson.h" "$prefix/include/"

rm -rf "$prefix.src"
touch "$prefix/.complete"
echo "$prefix"
