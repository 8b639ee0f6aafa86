#!/usr/bin/env bash
# Configures and builds the Linux tree in build/ (or $DRAFTSRT_BUILD).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${DRAFTSRT_BUILD:-$here/build}"
# The static libraries the programs link, built once per machine; without
# them (no way to fetch Debian's sources) the programs link the system's
# shared libraries and start slower.
deps=$("$here/scripts/linux-deps.sh") || {
  echo "build: the static libraries could not be built; linking the system's shared libraries" >&2
  deps=""
}
# Options given on the command line come last and so win over the defaults.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAFTSRT_LINUX_DEPS="$deps" "$@" >/dev/null
cmake --build "$build"
