#!/usr/bin/env bash
# End to end: the real draftsrt binary on an X display, driven with xdotool
# through Tk's own message box and save dialog.
#   e2e_window.sh DRAFTSRT DRAFTSRT_CLI GEN_DRAFT WM_DELETE
set -euo pipefail
draftsrt=$1 cli=$2 gen=$3 wm_delete=$4
title="剪映srt字幕提取工具"
[ -n "${DISPLAY:-}" ] || { echo "no X display: skipped"; exit 77; }

work=$(mktemp -d)
pid=""
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
root="$work/Local/JianyingPro/User Data/Projects/com.lveditor.draft"
mkdir -p "$root/十二月" "$root/vlog 2" "$root/no draft"
"$gen" "$root/十二月/draft.json" 4 50000 11
"$gen" "$root/vlog 2/draft.json" 3 50000 12

fail() { echo "FAIL: $*" >&2; exit 1; }

# Windows are found by title: none may be open before the program starts.

# A visible top-level window whose title is exactly $1 (a regular expression
# cannot match the Chinese title, so titles are compared one by one).
find_window() {
  local w
  for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ] && { echo "$w"; return 0; }
  done
  return 1
}
wait_window() {
  local i
  for i in $(seq 100); do find_window "$1" && return 0; sleep 0.1; done
  fail "no window titled '$1'"
}
wait_gone() {
  local i
  for i in $(seq 100); do find_window "$1" >/dev/null || return 0; sleep 0.1; done
  fail "window '$1' is still open"
}
wait_exit() {  # pid -> exit status, or fails after 10 s
  local i
  for i in $(seq 100); do
    if ! kill -0 "$1" 2>/dev/null; then wait "$1" && return 0 || return $?; fi
    sleep 0.1
  done
  fail "process $1 did not end"
}
keys() { xdotool windowfocus --sync "$1"; sleep 0.3; shift; for k in "$@"; do xdotool key "$k"; sleep 0.15; done; }

! find_window "$title" >/dev/null || fail "a window titled $title is already open on $DISPLAY"

echo "== fetch, choose the second draft, save, close"
LOCALAPPDATA="$work/Local" "$draftsrt" these arguments --are ignored 2>"$work/stderr" &
pid=$!
main=$(wait_window "$title")
keys "$main" Tab space                      # the fetch button
box=$(wait_window Message)
keys "$box" Return
wait_gone Message
keys "$main" Tab Tab Tab space              # past the save button to the second radio button
keys "$main" shift+Tab shift+Tab space      # back to the save button
dialog=$(wait_window "Save As")
xdotool windowfocus --sync "$dialog"
xdotool type --delay 20 "$work/saved"
xdotool key Return
for i in $(seq 50); do [ -f "$work/saved.srt" ] && break; sleep 0.1; done
[ -f "$work/saved.srt" ] || fail "no file saved"

second=$(LOCALAPPDATA="$work/Local" "$cli" list | sed -n 2p)
"$cli" export "$second" -o "$work/expected.srt"
cmp "$work/saved.srt" "$work/expected.srt" || fail "saved bytes differ from draftsrt-cli export"

[ -z "${DRAFTSRT_SCREENSHOT:-}" ] || import -window root "$DRAFTSRT_SCREENSHOT"
"$wm_delete" "$main"
status=0; wait_exit $pid || status=$?
[ $status -eq 0 ] || fail "exit status $status after closing, stderr: $(cat "$work/stderr")"
[ ! -s "$work/stderr" ] || fail "unexpected report: $(cat "$work/stderr")"

echo "== started without standard streams"
LOCALAPPDATA="$work/Local" "$draftsrt" <&- >&- 2>&- &
pid=$!
main=$(wait_window "$title")
"$wm_delete" "$main"
status=0; wait_exit $pid || status=$?
[ $status -eq 0 ] || fail "exit status $status without standard streams"

echo "== no way to find the drafts folder"
status=0
env -u LOCALAPPDATA -u WINEPREFIX -u HOME "$draftsrt" 2>"$work/stderr" || status=$?
[ $status -eq 1 ] || fail "exit status $status, expected 1"
grep -q "^draftsrt: error: std::runtime_error: cannot find the drafts folder: LOCALAPPDATA is not set" "$work/stderr" ||
  fail "report: $(cat "$work/stderr")"
if find_window "$title" >/dev/null; then fail "a window was shown"; fi

echo "e2e: all passed"
