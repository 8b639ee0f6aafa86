#!/usr/bin/env bash
# End to end: the real draftsrt binary on an X display, driven with xdotool
# through Tk's own message box and save dialog. Screenshots of the warning
# about an unreadable draft and of the window with 200 drafts go to SHOTS.
#   e2e_window.sh DRAFTSRT DRAFTSRT_CLI GEN_DRAFT WM_DELETE [SHOTS]
set -euo pipefail
draftsrt=$1 cli=$2 gen=$3 wm_delete=$4 shots=${5:-}
title="剪映srt字幕提取工具"
[ -n "${DISPLAY:-}" ] || { echo "no X display: skipped"; exit 77; }

work=$(mktemp -d)
pid=""
small_x=""
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true; [ -z "$small_x" ] || kill "$small_x" 2>/dev/null || true; rm -rf "$work"' EXIT
root="$work/Local/JianyingPro/User Data/Projects/com.lveditor.draft"
mkdir -p "$root/十二月" "$root/vlog 2" "$root/no draft" "$root/加密的"
"$gen" "$root/十二月/draft.json" 4 50000 11
"$gen" "$root/vlog 2/draft.json" 3 50000 12
"$gen" "$root/加密的/draft.json" 3 0 13 --encrypted
# The window offers the newest draft first: "vlog 2", then "十二月".
touch -d '2 hours ago' "$root/十二月/draft.json"
touch -d '1 hour ago' "$root/vlog 2/draft.json"

fail() { echo "FAIL: $*" >&2; exit 1; }

source "$(dirname "${BASH_SOURCE[0]}")/x11_driver.sh"

# Windows are found by title: none may be open before the program starts.
! find_window "$title" >/dev/null || fail "a window titled $title is already open on $DISPLAY"

# A window titled $1 other than window $2 (the next message box of the same title).
wait_other_window() {
  local i w
  for i in $(seq 200); do
    for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
      [ "$w" != "$2" ] && [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ] && { echo "$w"; return 0; }
    done
    sleep 0.1
  done
  fail "no second window titled '$1'"
}

echo "== fetch past an encrypted draft, choose the older draft with Down, save as SRT, WebVTT and ASS, close"
LOCALAPPDATA="$work/Local" "$draftsrt" these arguments --are ignored 2>"$work/stderr" &
pid=$!
main=$(wait_window "$title")
keys "$main" Tab space                      # the fetch button
box=$(wait_window Message)                  # one box: the outcome and the encrypted draft
sleep 0.5
[ -z "$shots" ] || import -window root "$shots/window-warning.png"
keys "$box" Return
wait_gone Message
! find_window Message >/dev/null || fail "a second box after the fetch"
keys "$main" Tab Tab Tab Down               # past the save button and the 文字 choice to the first draft, then the next
keys "$main" shift+Tab shift+Tab shift+Tab space  # back to the save button
dialog=$(wait_window "Save As")
xdotool windowfocus --sync "$dialog"
xdotool type --delay 20 "$work/saved"
xdotool key Return
wait_file "$work/saved.srt"
"$cli" export "$root/十二月/draft.json" -o "$work/expected.srt"
cmp "$work/saved.srt" "$work/expected.srt" || fail "saved bytes differ from draftsrt-cli export"
wait_gone "Save As"
keys "$main" space                          # the save button again: the extension names the format
dialog=$(wait_window "Save As")
xdotool windowfocus --sync "$dialog"
xdotool type --delay 20 "$work/saved.VTT"
xdotool key Return
wait_file "$work/saved.VTT"
"$cli" export --format vtt "$root/十二月/draft.json" | cmp - "$work/saved.VTT" ||
  fail "saved WebVTT differs from draftsrt-cli export --format vtt"
wait_gone "Save As"
keys "$main" space                          # and again as ASS, sized to the draft's canvas
dialog=$(wait_window "Save As")
xdotool windowfocus --sync "$dialog"
xdotool type --delay 20 "$work/saved.ass"
xdotool key Return
wait_file "$work/saved.ass"
"$cli" export --format ass "$root/十二月/draft.json" | cmp - "$work/saved.ass" ||
  fail "saved ASS differs from draftsrt-cli export --format ass"

[ -z "${DRAFTSRT_SCREENSHOT:-}" ] || import -window root "$DRAFTSRT_SCREENSHOT"
"$wm_delete" "$main"
status=0; wait_exit $pid || status=$?
[ $status -eq 0 ] || fail "exit status $status after closing, stderr: $(cat "$work/stderr")"
grep -q "^draftsrt: cannot read the draft 加密的: draftsrt::DraftError: .*加密的/draft.json: " "$work/stderr" ||
  fail "no report of the encrypted draft: $(cat "$work/stderr")"
[ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "unexpected report: $(cat "$work/stderr")"
rm -rf "$root/加密的"

echo "== save before any fetch, then a fetch without a drafts folder"
LOCALAPPDATA="$work/Nowhere" "$draftsrt" 2>"$work/stderr" &
pid=$!
main=$(wait_window "$title")
keys "$main" Tab Tab space                  # the save button
box=$(wait_window Message)                  # "请先获取字幕", and no save dialog
! find_window "Save As" >/dev/null || fail "a save dialog was opened before any fetch"
keys "$box" Return
wait_gone Message
keys "$main" shift+Tab space                # back to the fetch button, with no drafts folder
box=$(wait_window Message)
keys "$box" Return
wait_gone Message
"$wm_delete" "$main"
status=0; wait_exit $pid || status=$?
[ $status -eq 0 ] || fail "exit status $status after closing, stderr: $(cat "$work/stderr")"
grep -q "FileError: $work/Nowhere/.*: cannot list folder" "$work/stderr" || fail "report: $(cat "$work/stderr")"
[ -z "$(ls "$work" | grep -v -e Local -e stderr -e saved.srt -e saved.VTT -e saved.ass -e expected.srt)" ] || fail "files were created: $(ls "$work")"

echo "== a save into a folder without write access, as a user other than root"
if [ "$(id -u)" -eq 0 ]; then as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups); else as_user=(); fi
mkdir "$work/只读"
echo "old bytes" >"$work/只读/旧.srt"
chmod 0555 "$work/只读"
chmod 0755 "$work"
LOCALAPPDATA="$work/Local" HOME="$work" "${as_user[@]}" "$draftsrt" 2>"$work/stderr" &
pid=$!
main=$(wait_window "$title")
keys "$main" Tab space
box=$(wait_window Message)
keys "$box" Return
wait_gone Message
keys "$main" Tab space                      # the save button, the first draft chosen
dialog=$(wait_window "Save As")
xdotool windowfocus --sync "$dialog"
xdotool type --delay 20 "$work/只读/新"
xdotool key Return
box=$(wait_window Message)                  # "保存失败：" and the system's reason
keys "$box" Return
wait_gone Message
"$wm_delete" "$main"
status=0; wait_exit $pid || status=$?
[ $status -eq 0 ] || fail "exit status $status after closing, stderr: $(cat "$work/stderr")"
grep -q "FileError: $work/只读/新.srt: .*Permission denied" "$work/stderr" || fail "report: $(cat "$work/stderr")"
[ "$(ls "$work/只读")" = "旧.srt" ] || fail "the read-only folder changed: $(ls "$work/只读")"
[ "$(cat "$work/只读/旧.srt")" = "old bytes" ] || fail "the old file changed"

echo "== 200 drafts on a 1024x768 screen: the window fits, the last draft is reached, chosen and saved"
many="$work/Many/JianyingPro/User Data/Projects/com.lveditor.draft"
now=$(date +%s)
for i in $(seq 200); do
  mkdir -p "$many/项目 $i"
  "$gen" "$many/项目 $i/draft.json" 2 0 "$i"
  touch -d "@$((now - 60 * i))" "$many/项目 $i/draft.json"    # 项目 200 the oldest, the last choice
done
displayfd=$(mktemp)
Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$displayfd" 2>/dev/null &
small_x=$!
for _ in $(seq 200); do [ -s "$displayfd" ] && break; sleep 0.05; done
[ -s "$displayfd" ] || fail "no 1024x768 Xvfb"
outer_display=$DISPLAY
export DISPLAY=":$(head -n1 "$displayfd")"
rm -f "$displayfd"
LOCALAPPDATA="$work/Many" "$draftsrt" 2>"$work/stderr" &
pid=$!
main=$(wait_window "$title")
keys "$main" Tab space
box=$(wait_window Message)
keys "$box" Return
wait_gone Message
# The window grows with its choices, then moves to stay on the screen: on a
# loaded machine that can take a moment after the box has gone.
for i in $(seq 50); do
  sleep 0.1
  eval "$(xdotool getwindowgeometry --shell "$main")"
  [ $((Y + HEIGHT)) -le 768 ] && [ $((X + WIDTH)) -le 1024 ] && [ "$HEIGHT" -gt 300 ] && break
done
[ $((Y + HEIGHT)) -le 768 ] && [ $((X + WIDTH)) -le 1024 ] ||
  fail "the window does not fit the screen: ${WIDTH}x${HEIGHT} at $X,$Y"
# The mouse wheel over the list, near the window's bottom.
xdotool mousemove --window "$main" $((WIDTH / 2)) $((HEIGHT - 40))
xdotool click --repeat 20 --delay 30 5
sleep 0.3
[ -z "$shots" ] || import -window root "$shots/window-200-drafts-scrolled.png"
keys "$main" shift+Tab space                # from the fetch button back round to the last draft
sleep 0.3
[ -z "$shots" ] || import -window root "$shots/window-200-drafts.png"
keys "$main" Tab Tab space                  # round again past the fetch button to the save button
dialog=$(wait_window "Save As")
xdotool windowfocus --sync "$dialog"
xdotool type --delay 20 "$work/last"
xdotool key Return
wait_file "$work/last.srt"
"$cli" export "$many/项目 200/draft.json" | cmp - "$work/last.srt" || fail "the saved draft is not the last one"
"$wm_delete" "$main"
status=0; wait_exit $pid || status=$?
[ $status -eq 0 ] || fail "exit status $status after closing, stderr: $(cat "$work/stderr")"
kill "$small_x" 2>/dev/null || true
small_x=""
export DISPLAY=$outer_display

echo "== the bundled samples, dated as run.sh dates them: choice 1 is the newest, the one with captions"
cp -r "$(dirname "${BASH_SOURCE[0]}")/../examples" "$work/examples"
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/sample-times.sh"
samples="$work/examples/JianyingPro/User Data/Projects/com.lveditor.draft"
draftsrt_sample_times "$samples"
LOCALAPPDATA="$work/examples" "$draftsrt" 2>"$work/stderr" &
pid=$!
main=$(wait_window "$title")
keys "$main" Tab space
box=$(wait_window Message)                  # the encrypted sample among them
keys "$box" Return
wait_gone Message
keys "$main" Tab space                      # the save button, choice 1 as it was preselected
dialog=$(wait_window "Save As")
xdotool windowfocus --sync "$dialog"
xdotool type --delay 20 "$work/newest"
xdotool key Return
wait_file "$work/newest.srt"
"$cli" export "$samples/12月20日/draft_content.json" | cmp - "$work/newest.srt" || fail "choice 1 is not 12月20日"
"$cli" export --format txt "$samples/12月20日/draft_content.json" | sed -n '1p;$p' | tr '\n' '|' |
  grep -qx '大家好，欢迎来到我的频道|我们下期再见|' || fail "the sample's captions are not in speaking order"
"$wm_delete" "$main"
status=0; wait_exit $pid || status=$?
[ $status -eq 0 ] || fail "exit status $status after closing, stderr: $(cat "$work/stderr")"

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
