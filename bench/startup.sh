#!/usr/bin/env bash
# Start-up time of the window program: from start to the main window being
# mapped, median of several runs, for the Linux build and for the packaged
# Windows build under Wine. Needs an X display (scripts/xvfb.sh makes one).
#   bench/startup.sh LINUX_DRAFTSRT WINDOWS_PACKAGE_FOLDER WM_DELETE [RUNS]
set -euo pipefail
linux=$1 package=$2 wm_delete=$3 runs=${4:-7}
title="剪映srt字幕提取工具"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LOCALAPPDATA="$work"

fail() { echo "FAIL: $*" >&2; exit 1; }
source "$(dirname "${BASH_SOURCE[0]}")/../tests/x11_driver.sh"
find_title() { find_window "$title"; }

measure() {  # command... -> milliseconds to the window, one line per run
  local i start w pid
  for i in $(seq "$runs"); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 &
    pid=$!
    until w=$(find_title); do sleep 0.005; done
    echo $(( ($(date +%s%N) - start) / 1000000 ))
    "$wm_delete" "$w"
    wait $pid || true
    while find_title >/dev/null; do sleep 0.05; done
  done
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

echo "Linux build:    $(measure "$linux" | tee "$work/linux" | median) ms median of $runs ($(tr '\n' ' ' <"$work/linux")ms)"
if command -v wine >/dev/null && [ -f "$package/draftsrt.exe" ]; then
  export WINEDEBUG=-all
  wine wineboot --init >/dev/null 2>&1
  # The first start of a prefix is not what a user sees every day.
  measure wine "$package/draftsrt.exe" >/dev/null
  echo "Windows build under Wine: $(measure wine "$package/draftsrt.exe" | tee "$work/wine" | median) ms median of $runs ($(tr '\n' ' ' <"$work/wine")ms)"
fi
