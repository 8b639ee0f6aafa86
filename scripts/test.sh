#!/usr/bin/env bash
# Sets up, builds and runs every test: the Linux build (unit, window and
# end-to-end tests on a real Tk under Xvfb), then the Windows build
# cross-compiled with mingw-w64 and packed as the portable zip, its unit and
# window tests under Wine, and the packaged program end to end under Wine.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$here/scripts/setup.sh"
draftsrt_install_missing g++-mingw-w64-x86-64-posix mingw-w64-tools dpkg-dev zip unzip wine wine64 icoutils
"$here/scripts/build.sh"
"$here/scripts/package-win.sh" >/dev/null
build="${DRAFTSRT_BUILD:-$here/build}"
source "$here/scripts/xvfb.sh"
source "$here/scripts/wine-prefix.sh"

echo "== Windows build under Wine"
ctest --test-dir "${DRAFTSRT_WIN_BUILD:-$here/build-win}" --output-on-failure
echo "== Linux build, and the packaged Windows program end to end"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
