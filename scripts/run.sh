#!/usr/bin/env bash
# Sets up, builds and starts the window on the bundled sample drafts, dated as
# a creator's drafts would be (unless LOCALAPPDATA already names a folder).
# Without an X display it says so and saves every sample draft as SRT in out/
# (or $DRAFTSRT_OUT) with the command-line companion.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$here/scripts/setup.sh"
"$here/scripts/build.sh"
build="${DRAFTSRT_BUILD:-$here/build}"
if [ -z "${LOCALAPPDATA:-}" ]; then
  export LOCALAPPDATA="$here/examples"
  source "$here/scripts/sample-times.sh"
  draftsrt_sample_times "$LOCALAPPDATA/JianyingPro/User Data/Projects/com.lveditor.draft"
fi
echo "drafts: $LOCALAPPDATA"
if [ -n "${DISPLAY:-}" ]; then
  exec "$build/draftsrt"
fi
echo "There is no X display (DISPLAY is not set), so the window cannot open."
echo "To see the window, run this again on a desktop, or under: xvfb-run bash scripts/run.sh"
echo "Saving every draft as SRT with draftsrt-cli instead:"
# One sample draft is encrypted, as newer editor versions write them: it is
# reported and the others are saved, so status 1 is what the samples give.
status=0
out="${DRAFTSRT_OUT:-$here/out}"
"$build/draftsrt-cli" export-all -o "$out" || status=$?
[ "$status" -le 1 ] || exit "$status"
for f in "$out"/*.srt; do
  echo "== $f"
  cat "$f"
done
