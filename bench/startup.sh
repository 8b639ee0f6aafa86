#!/usr/bin/env bash
# Start-up time of the window program: from start to the main window being
# mapped, median of several runs, for the Linux build and, under Wine, for
# both Windows downloads: the folder form (from the zip) and the single-file
# program, started in turn so that both see the same machine. Needs an X
# display (scripts/xvfb.sh makes one).
#   bench/startup.sh LINUX_DRAFTSRT WINDOWS_ZIP SINGLE_EXE WM_DELETE [RUNS]
set -euo pipefail
linux=$1 zip=$2 single=$3 wm_delete=$4 runs=${5:-7}
title="剪映srt字幕提取工具"
work=$(mktemp -d)
trap 'WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
export LOCALAPPDATA="$work"

fail() { echo "FAIL: $*" >&2; exit 1; }
source "$(dirname "${BASH_SOURCE[0]}")/../tests/x11_driver.sh"
find_title() { find_window "$title"; }

once() {  # command... -> milliseconds to the window
  local start w pid
  start=$(date +%s%N)
  timeout 120 "$@" >/dev/null 2>&1 &
  pid=$!
  until w=$(find_title); do
    kill -0 $pid 2>/dev/null || fail "$* ended without a window"
    sleep 0.005
  done
  echo $(( ($(date +%s%N) - start) / 1000000 ))
  "$wm_delete" "$w"
  wait $pid || true
  while find_title >/dev/null; do sleep 0.05; done
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
report() { echo "$1 $(median <"$2") ms median of $runs ($(tr '\n' ' ' <"$2")ms)"; }

for i in $(seq "$runs"); do once "$linux" >>"$work/linux"; done
report "Linux build:                      " "$work/linux"
if command -v wine >/dev/null && [ -f "$zip" ] && [ -f "$single" ]; then
  export WINEDEBUG=-all WINEPREFIX="$work/prefix"
  timeout 300 wine wineboot --init >/dev/null 2>&1
  mkdir -p "$work/folder" "$work/single"
  (cd "$work/folder" && unzip -q "$zip")
  folder_exe=$(ls "$work"/folder/*/draftsrt.exe)
  cp "$single" "$work/single/"
  single_exe="$work/single/$(basename "$single")"
  # The first start of a prefix and of each program is not what a user sees
  # every day.
  once wine "$folder_exe" >/dev/null
  once wine "$single_exe" >/dev/null
  for i in $(seq "$runs"); do
    once wine "$folder_exe" >>"$work/folder.ms"
    once wine "$single_exe" >>"$work/single.ms"
  done
  report "Windows folder form under Wine:   " "$work/folder.ms"
  report "Windows single file under Wine:   " "$work/single.ms"
  f=$(median <"$work/folder.ms") s=$(median <"$work/single.ms")
  echo "single file / folder form: $(awk -v s="$s" -v f="$f" 'BEGIN {printf "%.2f", s / f}')"
fi
