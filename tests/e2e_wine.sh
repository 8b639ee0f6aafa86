#!/usr/bin/env bash
# End to end under Wine: the packaged draftsrt.exe, unzipped into a folder
# whose name has Chinese characters and a space, in a fresh Wine prefix whose
# user has a Chinese name, fetches drafts from Chinese-named project folders,
# shows the native message box, takes the choice, saves through the native
# save dialog, and writes CR LF bytes that match the Linux build's. Then the
# TCL_LIBRARY / TK_LIBRARY rule and a start without standard streams.
#   e2e_wine.sh ZIP LINUX_CLI GEN_DRAFT WM_DELETE
set -euo pipefail
zip=$1 linux_cli=$2 gen=$3 wm_delete=$4
title="剪映srt字幕提取工具"
[ -n "${DISPLAY:-}" ] || { echo "no X display: skipped"; exit 77; }
command -v wine >/dev/null || { echo "no wine: skipped"; exit 77; }
[ -f "$zip" ] || { echo "no $zip (scripts/package-win.sh makes it): skipped"; exit 77; }

work=$(mktemp -d)
pid=""
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export WINEPREFIX="$work/prefix" WINEDEBUG=-all USER="小明"
wine wineboot --init >/dev/null 2>&1
# Unmanaged windows close at once instead of after the window manager's wait.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
profile="$WINEPREFIX/drive_c/users/$USER"
[ -d "$profile" ] || fail "the prefix has no user folder $profile"
root="$profile/AppData/Local/JianyingPro/User Data/Projects/com.lveditor.draft"
mkdir -p "$root/12月20日" "$root/旅行 vlog" "$root/空文件夹"
"$gen" "$root/12月20日/draft.json" 5 60000 21
"$gen" "$root/旅行 vlog/draft.json" 4 60000 22

app="$work/程序 文件夹"
mkdir -p "$app"
(cd "$app" && unzip -q "$zip")
exe=$(ls "$app"/*/draftsrt.exe)
cli=$(ls "$app"/*/draftsrt-cli.exe)

source "$(dirname "${BASH_SOURCE[0]}")/x11_driver.sh"
start_and_close() {  # env assignments... -> exit status after closing the window
  env "$@" wine "$exe" 2>"$work/stderr" &
  pid=$!
  local main
  main=$(wait_window "$title")
  "$wm_delete" "$main"
  local status=0
  wait_exit $pid || status=$?
  pid=""
  return $status
}

! find_window "$title" >/dev/null || fail "a window titled $title is already open on $DISPLAY"

echo "== fetch, choose the second draft, save through the native dialog, close"
wine "$exe" 2>"$work/stderr" &
pid=$!
main=$(wait_window "$title")
keys "$main" Tab space
box=$(wait_window Message)
keys "$box" Return
wait_gone Message
keys "$main" Tab Tab Tab space shift+Tab shift+Tab space
dialog=$(wait_window Save)
xdotool windowfocus --sync "$dialog"
sleep 0.3
target="Z:$(echo "$work" | tr / '\\')\\字幕"
xdotool type --delay 40 "$target"
sleep 0.3
xdotool key Return
for i in $(seq 100); do [ -f "$work/字幕.srt" ] && break; sleep 0.1; done
[ -f "$work/字幕.srt" ] || fail "no file saved as $target.srt"
wait_gone Save

second=$(wine "$cli" list | tr -d '\r' | sed -n 2p)
case "$second" in *"\\旅行 vlog\\draft.json") ;; *) fail "unexpected second draft: $second" ;; esac
"$linux_cli" export "$root/旅行 vlog/draft.json" | sed 's/$/\r/' >"$work/expected.srt"
cmp "$work/字幕.srt" "$work/expected.srt" || fail "saved bytes differ from the Linux build's (with CR LF)"
grep -q $'\r$' "$work/字幕.srt" || fail "no CR LF line ends"

[ -z "${DRAFTSRT_SCREENSHOT:-}" ] || import -window root "$DRAFTSRT_SCREENSHOT"
"$wm_delete" "$main"
status=0; wait_exit $pid || status=$?
pid=""
[ $status -eq 0 ] || fail "exit status $status after closing, stderr: $(cat "$work/stderr")"

echo "== draftsrt-cli.exe export matches the Linux build"
for project in "12月20日" "旅行 vlog"; do
  wine "$cli" export "$root/$project/draft.json" -o "$work/cli.srt"
  "$linux_cli" export "$root/$project/draft.json" | sed 's/$/\r/' | cmp - "$work/cli.srt" ||
    fail "draftsrt-cli.exe export of $project differs"
done
wine "$cli" export "$root/空文件夹/draft.json" >/dev/null 2>"$work/stderr" && fail "export of a missing draft succeeded"
grep -q "^draftsrt-cli: .*draft.json: cannot open for reading" "$work/stderr" || fail "report: $(cat "$work/stderr")"

echo "== paths longer than 260 characters, with Chinese, spaces and emoji"
long="$work/长路径 🎬"
for i in $(seq 20); do long="$long/第${i}层 folder 🎞️"; done
mkdir -p "$long/root/项目 🎬 one"
cp "$root/12月20日/draft.json" "$long/root/项目 🎬 one/draft.json"
[ ${#long} -gt 260 ] || fail "the long path is only ${#long} characters"
win_long="Z:$(echo "$long" | tr / '\\')"
listed=$(wine "$cli" list --root "$win_long\\root" | tr -d '\r')
[ "$listed" = "$win_long\\root\\项目 🎬 one\\draft.json" ] || fail "list under a long root: $listed"
wine "$cli" export "$win_long\\root\\项目 🎬 one\\draft.json" -o "$win_long\\字幕 🎬.srt"
"$linux_cli" export "$root/12月20日/draft.json" | sed 's/$/\r/' | cmp - "$long/字幕 🎬.srt" || fail "long-path export differs"
wine "$cli" export-all --root "$win_long\\root" -o "$win_long\\新 文件夹\\输出" >/dev/null
cmp "$long/字幕 🎬.srt" "$long/新 文件夹/输出/项目 🎬 one.srt" || fail "long-path export-all differs"
[ -z "$(find "$long" -name '*.tmp')" ] || fail "temporary files left behind"

echo "== TCL_LIBRARY and TK_LIBRARY"
start_and_close TCL_LIBRARY= TK_LIBRARY='Z:\nowhere' || fail "empty TCL_LIBRARY: both should be set beside the program"
status=0; TCL_LIBRARY='Z:\nowhere' timeout 60 wine "$exe" 2>"$work/stderr" || status=$?
[ $status -eq 1 ] || fail "a set TCL_LIBRARY must be left alone (status $status)"
grep -q "cannot initialise Tcl" "$work/stderr" || fail "report: $(cat "$work/stderr")"
tcl_dir="Z:$(dirname "$exe" | tr / '\\')\\tcl"
status=0; TCL_LIBRARY="$tcl_dir" TK_LIBRARY='Z:\nowhere' timeout 60 wine "$exe" 2>"$work/stderr" || status=$?
[ $status -eq 1 ] || fail "TK_LIBRARY must be left alone when TCL_LIBRARY is set (status $status)"
grep -q "cannot initialise Tk" "$work/stderr" || fail "report: $(cat "$work/stderr")"

echo "== started detached, without standard streams"
wine start /unix "$exe" </dev/null >/dev/null 2>&1
main=$(wait_window "$title")
"$wm_delete" "$main"
wait_gone "$title"

echo "e2e wine: all passed"
