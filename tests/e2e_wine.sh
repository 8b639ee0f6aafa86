#!/usr/bin/env bash
# End to end under Wine, for either download: the zip unzipped into a folder
# whose name has Chinese characters and a space, or the single-file program
# copied alone into such a folder. In a fresh Wine prefix whose user has a
# Chinese name, the program fetches drafts from Chinese-named project
# folders, shows the native message box, takes the choice, saves through the
# native save dialog, and writes CR LF bytes that match the Linux build's;
# the session writes no file but the SRT. Then the TCL_LIBRARY / TK_LIBRARY
# rule and a start without standard streams; for the zip also draftsrt-cli.exe,
# for the single file also real tcl/tk folders beside it.
# With LOCALE (zh_CN) Wine runs with that locale's code page (936).
#   e2e_wine.sh zip|exe PACKAGE LINUX_CLI GEN_DRAFT WM_DELETE [LOCALE] [SCREENSHOT]
set -euo pipefail
form=$1 package=$(realpath "$2") linux_cli=$3 gen=$4 wm_delete=$5 locale=${6:-} screenshot=${7:-}
title="剪映srt字幕提取工具"
[ -n "${DISPLAY:-}" ] || { echo "no X display: skipped"; exit 77; }
command -v wine >/dev/null || { echo "no wine: skipped"; exit 77; }
[ -f "$package" ] || { echo "no $package (scripts/package-win.sh makes it): skipped"; exit 77; }
# Every start of Wine is bounded: a hung program fails the test instead of
# holding the run.
limit=${DRAFTSRT_WINE_TIMEOUT:-120}
wine_program=$(command -v wine)
wine() { timeout "$limit" "$wine_program" "$@"; }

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
if [ -n "$locale" ]; then
  # Wine takes its code page from the locale, which must exist on this machine.
  mkdir -p "$work/locale"
  localedef -i "$locale" -f UTF-8 "$work/locale/$locale.UTF-8" 2>/dev/null || true
  [ -d "$work/locale/$locale.UTF-8" ] || fail "cannot generate the locale $locale.UTF-8"
  export LOCPATH="$work/locale" LANG="$locale.UTF-8"
fi
wine wineboot --init >/dev/null 2>&1 || fail "wineboot did not finish"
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
if [ "$form" = zip ]; then
  (cd "$app" && unzip -q "$package")
  exe=$(ls "$app"/*/draftsrt.exe)
  cli=$(ls "$app"/*/draftsrt-cli.exe)
else
  cp "$package" "$app/"
  exe="$app/$(basename "$package")"
  cli=""
fi
# Wine's save dialog speaks the locale's language.
save_title=Save
[ "$locale" != zh_CN ] || save_title="保存"
if [ -n "$locale" ]; then
  cp=$(wine reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP </dev/null 2>/dev/null |
    tr -d '\r' | awk '$1 == "ACP" {print $3}')
  echo "Wine's code page: $cp"
  [ "$locale" != zh_CN ] || [ "$cp" = 936 ] || fail "Wine runs with code page $cp, not 936"
fi

source "$(dirname "${BASH_SOURCE[0]}")/x11_driver.sh"
start_and_close() {  # env assignments... -> exit status after closing the window
  env "$@" timeout "$limit" wine "$exe" 2>"$work/stderr" &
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

# Every file and folder of the prefix, the program's folder and the folder the
# SRT goes to, apart from Wine's own registry files.
listing() { (cd "$work" && find prefix "程序 文件夹" && find . -maxdepth 1 -type f) |
  grep -Ev '^prefix/(system|user|userdef)\.reg$' | sort; }
# The first start of a prefix settles Wine's own files; the session after it
# is the one that must add nothing but the SRT.
start_and_close || fail "the first start did not end with status 0"
mkdir -p "$work/check"
listing >"$work/check/before"

echo "== fetch, choose the second draft, save through the native dialog, close"
timeout "$limit" wine "$exe" 2>"$work/stderr" &
pid=$!
main=$(wait_window "$title")
keys "$main" Tab space
box=$(wait_window Message)
keys "$box" Return
wait_gone Message
keys "$main" Tab Tab Tab space shift+Tab shift+Tab space
dialog=$(wait_window "$save_title")
xdotool windowfocus --sync "$dialog"
for i in $(seq 50); do [ "$(xdotool getwindowfocus 2>/dev/null)" = "$dialog" ] && break; sleep 0.1; done
# The dialog is mapped and focused before its file name field takes keys, and
# nothing on the display shows when it does: a pause, so no key is lost.
sleep 0.5
target="Z:$(echo "$work" | tr / '\\')\\字幕"
xdotool type --delay 60 "$target"
# Nothing shows when the dialog's edit field has taken the last typed key;
# a short pause lets Wine's input queue drain before Return.
sleep 0.3
xdotool key Return
for i in $(seq 100); do [ -f "$work/字幕.srt" ] && break; sleep 0.1; done
[ -f "$work/字幕.srt" ] || fail "no file saved as $target.srt"
wait_gone "$save_title"

if [ -n "$cli" ]; then
  second=$(wine "$cli" list | tr -d '\r' | sed -n 2p)
  case "$second" in *"\\旅行 vlog\\draft.json") ;; *) fail "unexpected second draft: $second" ;; esac
fi
mkdir -p "$work/check"
"$linux_cli" export "$root/旅行 vlog/draft.json" | sed 's/$/\r/' >"$work/check/expected.srt"
cmp "$work/字幕.srt" "$work/check/expected.srt" || fail "saved bytes differ from the Linux build's (with CR LF)"
grep -q $'\r$' "$work/字幕.srt" || fail "no CR LF line ends"

if [ -n "$screenshot" ]; then
  import -window root "$screenshot"
  echo "screenshot of the window after saving: $screenshot"
fi
"$wm_delete" "$main"
status=0; wait_exit $pid || status=$?
pid=""
[ $status -eq 0 ] || fail "exit status $status after closing, stderr: $(cat "$work/stderr")"
WINEPREFIX="$work/prefix" timeout 30 wineserver -w || true
listing >"$work/check/after"
added=$(comm -13 "$work/check/before" "$work/check/after")
[ "$added" = "./字幕.srt" ] || fail "the session wrote more than the SRT: $added"

if [ -n "$cli" ]; then
echo "== draftsrt-cli.exe export matches the Linux build"
for project in "12月20日" "旅行 vlog"; do
  wine "$cli" export "$root/$project/draft.json" -o "$work/cli.srt"
  "$linux_cli" export "$root/$project/draft.json" | sed 's/$/\r/' | cmp - "$work/cli.srt" ||
    fail "draftsrt-cli.exe export of $project differs"
done
wine "$cli" export "$root/空文件夹/draft.json" >/dev/null 2>"$work/stderr" && fail "export of a missing draft succeeded"
grep -q "^draftsrt-cli: .*draft.json: cannot open for reading" "$work/stderr" || fail "report: $(cat "$work/stderr")"

echo "== the editor's document names, an encrypted draft, and the drafts root its settings file names"
moved="$WINEPREFIX/drive_c/剪映 草稿"
mkdir -p "$moved/甲" "$moved/乙" "$moved/丙/Timelines/5D3F1B7A" "$moved/密" "$moved/素材"
"$gen" "$moved/甲/draft_content.json" 3 0 41 --content json
"$gen" "$moved/乙/draft_info.json" 4 0 42 --content tags
"$gen" "$moved/丙/Timelines/5D3F1B7A/draft_info.json" 5 0 43 --content bare-tags --text-tracks 2 --audio 1
"$gen" "$moved/丙/draft_info.json" 1 0 44
printf '{"main_timeline_id":"5D3F1B7A","timelines":[{"id":"5D3F1B7A"}]}' >"$moved/丙/Timelines/project.json"
"$gen" "$moved/密/draft_content.json" 3 0 45 --encrypted
echo "no draft here" >"$moved/素材/说明.txt"
config="$profile/AppData/Local/JianyingPro/User Data/Config"
mkdir -p "$config"
# As the editor writes it: Qt's INI, the path quoted, backslashes doubled,
# other characters as UTF-16 code units.
printf '[General]\r\ncurrentCustomDraftPath="C:\\\\\\x526a\\x6620 \\x8349\\x7a3f"\r\ncurrentLanguage=zh-Hans\r\n' >"$config/globalSetting"
win_moved='C:\剪映 草稿'
wine "$cli" list | tr -d '\r' | sort >"$work/check/listed"
printf '%s\n' "$win_moved\\甲\\draft_content.json" "$win_moved\\乙\\draft_info.json" \
  "$win_moved\\丙\\Timelines\\5D3F1B7A\\draft_info.json" "$win_moved\\密\\draft_content.json" | sort >"$work/check/expected"
diff "$work/check/expected" "$work/check/listed" || fail "list does not follow the settings file's drafts root"
status=0; wine "$cli" list --json >"$work/check/list.json" || status=$?
[ $status -eq 1 ] || fail "list --json with an encrypted draft ended with status $status"
grep -q '"project":"密","document":"draft_content.json",.*"kind":"encrypted"' "$work/check/list.json" ||
  fail "list --json does not name the encrypted draft: $(cat "$work/check/list.json")"
grep -q '"document":"Timelines\\\\5D3F1B7A\\\\draft_info.json"' "$work/check/list.json" ||
  fail "list --json does not show the main timeline's document: $(cat "$work/check/list.json")"
status=0; wine "$cli" export-all -o "Z:$(echo "$work" | tr / '\\')\\导出" >/dev/null 2>"$work/stderr" || status=$?
[ $status -eq 1 ] || fail "export-all with an encrypted draft ended with status $status"
grep -q "密.draft_content.json: the editor has encrypted this draft document; it cannot be read" "$work/stderr" ||
  fail "report: $(cat "$work/stderr")"
for project in 甲 乙 丙; do
  document=$(sed -n "s/.*\\\\$project\\\\\\(.*\\)$/\\1/p" "$work/check/listed" | tr '\\' /)
  "$linux_cli" export "$moved/$project/$document" | sed 's/$/\r/' | cmp - "$work/导出/$project.srt" ||
    fail "export-all of $project ($document) differs from the Linux build's"
done
[ ! -e "$work/导出/密.srt" ] || fail "an encrypted draft was written"
rm "$config/globalSetting"
wine "$cli" list | tr -d '\r' | grep -q '\\com.lveditor.draft\\旅行 vlog\\draft.json$' ||
  fail "without the settings file the editor's own drafts root is not back"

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
fi

echo "== TCL_LIBRARY and TK_LIBRARY"
start_and_close TCL_LIBRARY= TK_LIBRARY='Z:\nowhere' || fail "empty TCL_LIBRARY: both should be set beside the program"
status=0; TCL_LIBRARY='Z:\nowhere' wine "$exe" 2>"$work/stderr" || status=$?
[ $status -eq 1 ] || fail "a set TCL_LIBRARY must be left alone (status $status)"
grep -q "cannot initialise Tcl" "$work/stderr" || fail "report: $(cat "$work/stderr")"
tcl_dir="Z:$(dirname "$exe" | tr / '\\')\\tcl"
status=0; TCL_LIBRARY="$tcl_dir" TK_LIBRARY='Z:\nowhere' wine "$exe" 2>"$work/stderr" || status=$?
[ $status -eq 1 ] || fail "TK_LIBRARY must be left alone when TCL_LIBRARY is set (status $status)"
grep -q "cannot initialise Tk" "$work/stderr" || fail "report: $(cat "$work/stderr")"

if [ "$form" = exe ]; then
  echo "== real tcl and tk folders beside the single file are not read"
  mkdir -p "$app/tcl" "$app/tk"
  echo 'error "the tcl folder beside the program was read"' >"$app/tcl/init.tcl"
  echo 'error "the tk folder beside the program was read"' >"$app/tk/tk.tcl"
  start_and_close || fail "a start beside broken tcl/tk folders failed: $(cat "$work/stderr")"
  rm -rf "$app/tcl" "$app/tk"
fi

echo "== started detached, without standard streams"
wine start /unix "$exe" </dev/null >/dev/null 2>&1 || fail "wine start failed"
main=$(wait_window "$title")
"$wm_delete" "$main"
wait_gone "$title"

echo "e2e wine: all passed"
