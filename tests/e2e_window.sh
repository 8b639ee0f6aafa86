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

source "$(dirname "${BASH_SOURCE[0]}")/x11_driver.sh"

# Windows are found by title: none may be open before the program starts.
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
wait_file "$work/saved.srt"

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
