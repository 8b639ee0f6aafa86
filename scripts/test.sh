#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$here/scripts/setup.sh"
"$here/scripts/build.sh"
build="${DRAFTSRT_BUILD:-$here/build}"
source "$here/scripts/xvfb.sh"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
