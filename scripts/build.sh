#!/usr/bin/env bash
# Configures and builds the Linux tree in build/ (or $DRAFTSRT_BUILD).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${DRAFTSRT_BUILD:-$here/build}"
# Options given on the command line come last and so win over the defaults.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build"
