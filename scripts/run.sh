#!/usr/bin/env bash
# Sets up, builds and runs the main job on the bundled sample drafts: every
# draft under examples/ saved as an SRT file in out/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$here/scripts/setup.sh"
"$here/scripts/build.sh"
build="${DRAFTSRT_BUILD:-$here/build}"
export LOCALAPPDATA="${LOCALAPPDATA:-$here/examples}"
"$build/draftsrt-cli" export-all -o "$here/out"
for f in "$here"/out/*.srt; do
  echo "== $f"
  cat "$f"
done
