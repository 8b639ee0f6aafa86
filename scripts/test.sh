#!/usr/bin/env bash
# Sets up, builds and runs every test: the Linux build (unit, window and
# end-to-end tests on a real Tk under Xvfb), the same tests under ASan and
# UBSan, export-all's workers under ThreadSanitizer, a short fuzz run, then
# the Windows build cross-compiled with mingw-w64 with both downloads (the
# single-file program and the zip), its unit and window tests under Wine,
# both downloads end to end under Wine, and a second Windows build compared
# byte for byte.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$here/scripts/setup.sh"
draftsrt_install_missing g++-mingw-w64-x86-64-posix mingw-w64-tools dpkg-dev zip unzip wine wine64 icoutils \
  tcl8.6 strip-nondeterminism locales
"$here/scripts/build.sh"
asan="${DRAFTSRT_ASAN_BUILD:-$here/build-asan}"
DRAFTSRT_BUILD="$asan" "$here/scripts/build.sh" -DCMAKE_BUILD_TYPE=Debug -DDRAFTSRT_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
"$here/scripts/package-win.sh" >/dev/null
build="${DRAFTSRT_BUILD:-$here/build}"
source "$here/scripts/xvfb.sh"
source "$here/scripts/wine-prefix.sh"
# The tests that drive windows with synthetic key presses (label
# synthetic-input) depend on timing that a loaded machine can upset, so a
# failing one gets one more try; a real fault fails both. Every other test
# must pass the first time, so that a flaky one shows.
retry=(-L synthetic-input --repeat until-pass:2)
jobs=(-j "$(nproc)")

echo "== Linux unit and window tests with AddressSanitizer and UndefinedBehaviorSanitizer"
export ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
ctest --test-dir "$asan" --output-on-failure "${jobs[@]}" -LE 'wine|synthetic-input'
ctest --test-dir "$asan" --output-on-failure "${jobs[@]}" -LE wine "${retry[@]}"
unset ASAN_OPTIONS LSAN_OPTIONS
echo "== export-all's workers with ThreadSanitizer: the companion alone, driven by the Linux tests"
tsan="${DRAFTSRT_TSAN_BUILD:-$here/build-tsan}"
DRAFTSRT_BUILD="$tsan" "$here/scripts/build.sh" -DDRAFTSRT_GUI=OFF -DDRAFTSRT_BENCH=OFF -DDRAFTSRT_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread"
DRAFTSRT_TEST_CLI="$tsan/draftsrt-cli" TSAN_OPTIONS="halt_on_error=1 exitcode=66" \
  ctest --test-dir "$build" --output-on-failure "${jobs[@]}" -R '^Cli\.ExportAll'
echo "== fuzzing, briefly"
bash "$here/scripts/fuzz.sh" "${DRAFTSRT_FUZZ_SECONDS:-20}"
echo "== Windows build under Wine"
ctest --test-dir "${DRAFTSRT_WIN_BUILD:-$here/build-win}" --output-on-failure
echo "== Linux build, and the packaged Windows program end to end"
ctest --test-dir "$build" --output-on-failure "${jobs[@]}" -LE synthetic-input
ctest --test-dir "$build" --output-on-failure "${jobs[@]}" "${retry[@]}"

echo "== the run command without a display: every sample draft saved"
sample_out=$(mktemp -d)
env -u DISPLAY -u LOCALAPPDATA DRAFTSRT_OUT="$sample_out" bash "$here/scripts/run.sh" >"$sample_out.log" 2>&1 ||
  { cat "$sample_out.log"; echo "FAIL: scripts/run.sh" >&2; exit 1; }
grep -q "3 of 4 drafts written" "$sample_out.log" && [ -s "$sample_out/12月20日.srt" ] ||
  { cat "$sample_out.log"; echo "FAIL: scripts/run.sh did not save the sample drafts" >&2; exit 1; }
rm -rf "$sample_out" "$sample_out.log"
echo "run command: the sample drafts saved"

# ---- the Windows downloads can be checked by anyone ----
echo "== Windows downloads: a second build in another folder gives the same bytes"
bash "$here/scripts/check-reproducible.sh"
