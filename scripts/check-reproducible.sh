#!/usr/bin/env bash
# Builds the Windows downloads a second time from a copy of the sources in
# another folder, at another time, and compares SHA-256 sums with the first
# build's (build-win/, or $DRAFTSRT_WIN_BUILD): draftsrt.exe,
# draftsrt-cli.exe, the single-file program and the zip must be the same bytes.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
first="${DRAFTSRT_WIN_BUILD:-$here/build-win}"
version=$(sed -n 's/^project(draftsrt VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
name="draftsrt-$version-win64"
files=(draftsrt.exe draftsrt-cli.exe "$name.exe" "$name.zip")
for f in "${files[@]}"; do [ -f "$first/$f" ] || { echo "no $first/$f: build it first (scripts/package-win.sh)" >&2; exit 1; }; done

other=$(mktemp -d /tmp/draftsrt-second-build.XXXXXX)
trap 'rm -rf "$other"' EXIT
# The same sources, commit time included, under another path.
mkdir -p "$other/源码 copy"
tar -C "$here" --exclude='./build*' --exclude=./dist --exclude=./out -cf - . | tar -C "$other/源码 copy" -xf -
SOURCE_DATE_EPOCH=$(git -C "$here" log -1 --format=%ct 2>/dev/null || echo 0) \
  DRAFTSRT_WIN_BUILD="$other/another build" DRAFTSRT_NO_DIST=1 \
  bash "$other/源码 copy/scripts/package-win.sh" >/dev/null

status=0
for f in "${files[@]}"; do
  a=$(sha256sum <"$first/$f" | cut -d' ' -f1)
  b=$(sha256sum <"$other/another build/$f" | cut -d' ' -f1)
  if [ "$a" = "$b" ]; then
    echo "same     $a  $f"
  else
    echo "DIFFERS  $a  $b  $f" >&2
    status=1
  fi
done
exit $status
