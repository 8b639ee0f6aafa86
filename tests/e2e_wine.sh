#!/usr/bin/env bash
# End to end under Wine, for either download: the zip unzipped into a folder
# whose name has Chinese characters and a space, or the single-file program
# copied alone into such a folder. In a fresh Wine prefix whose user has a
# Chinese name, the program fetches drafts from Chinese-named project
# folders, shows the native message box, takes the choice, saves through the
# native save dialog, and writes CR LF bytes that match the Linux build's;
# the session writes no file but the SRT and the WebVTT it saves; an encrypted draft among them is
# named in a warning and the others are still offered. Then a save before any
# fetch, a fetch without a drafts folder, a save over a file another program
# holds open (with DRAFTSRT_HOLD_FILE, the Windows build's hold-file.exe),
# 200 drafts on a 1024x768 screen, the TCL_LIBRARY / TK_LIBRARY rule with its
# second try and the message box of a start that fails, and a start without
# standard streams; for the zip also draftsrt-cli.exe (with both editions' drafts
# roots and project folders whose names end in a dot or a space), for the single file
# also real tcl/tk folders beside it. With SCREENSHOT, the window after saving
# goes there, the warning and the 200-draft window beside it.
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
small_x=""
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
  [ -z "$small_x" ] || kill "$small_x" 2>/dev/null || true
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
mkdir -p "$root/12月20日" "$root/旅行 vlog" "$root/空文件夹" "$root/加密的"
"$gen" "$root/12月20日/draft.json" 5 60000 21
"$gen" "$root/旅行 vlog/draft.json" 4 60000 22
"$gen" "$root/加密的/draft.json" 3 0 13 --encrypted
# The window offers the newest draft first: "旅行 vlog", then "12月20日".
touch -d '2 hours ago' "$root/12月20日/draft.json"
touch -d '1 hour ago' "$root/旅行 vlog/draft.json"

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
# Types $2 into the save dialog $1 and presses Return.
save_as() {
  xdotool windowfocus --sync "$1"
  for i in $(seq 50); do [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] && break; sleep 0.1; done
  # The dialog is mapped and focused before its file name field takes keys, and
  # nothing on the display shows when it does: a pause, so no key is lost.
  sleep 0.5
  # The field holds the proposed name: typing replaces all of it.
  xdotool key Home shift+End
  xdotool type --delay 60 "$2"
  # Nothing shows when the dialog's edit field has taken the last typed key;
  # a short pause lets Wine's input queue drain before Return.
  sleep 0.3
  xdotool key Return
}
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

echo "== fetch past an encrypted draft, choose the older draft with Down, save SRT and WebVTT through the native dialog, close"
timeout "$limit" wine "$exe" 2>"$work/stderr" &
pid=$!
main=$(wait_window "$title")
keys "$main" Tab space
box=$(wait_window Message)                  # one box: the outcome and the encrypted draft
if [ -n "$screenshot" ]; then
  sleep 0.5
  import -window root "${screenshot%-window.png}-warning.png"
  echo "screenshot of the warning: ${screenshot%-window.png}-warning.png"
fi
keys "$box" Return
wait_gone Message
# Past the save button and the 文字 choice to the first draft, Down to the
# next, back to the save button.
keys "$main" Tab Tab Tab Down shift+Tab shift+Tab shift+Tab space
dialog=$(wait_window "$save_title")
target="Z:$(echo "$work" | tr / '\\')\\字幕"
save_as "$dialog" "$target"
for i in $(seq 100); do [ -f "$work/字幕.srt" ] && break; sleep 0.1; done
[ -f "$work/字幕.srt" ] || fail "no file saved as $target.srt"
wait_gone "$save_title"

if [ -n "$cli" ]; then
  second=$(wine "$cli" list | tr -d '\r' | grep -v '\\加密的\\' | sed -n 2p)
  case "$second" in *"\\旅行 vlog\\draft.json") ;; *) fail "unexpected second draft: $second" ;; esac
fi
mkdir -p "$work/check"
"$linux_cli" export "$root/12月20日/draft.json" | sed 's/$/\r/' >"$work/check/expected.srt"
cmp "$work/字幕.srt" "$work/check/expected.srt" || fail "saved bytes differ from the Linux build's (with CR LF)"
grep -q $'\r$' "$work/字幕.srt" || fail "no CR LF line ends"

keys "$main" space                          # the save button again: the extension names the format
dialog=$(wait_window "$save_title")
save_as "$dialog" "$target.VTT"
for i in $(seq 100); do [ -f "$work/字幕.VTT" ] && break; sleep 0.1; done
[ -f "$work/字幕.VTT" ] || fail "no file saved as $target.VTT"
wait_gone "$save_title"
if [ -n "$cli" ]; then
  wine "$cli" export --format vtt "$root/12月20日/draft.json" -o "$work/check/expected.vtt"
else
  "$linux_cli" export --format vtt "$root/12月20日/draft.json" | sed 's/$/\r/' >"$work/check/expected.vtt"
fi
cmp "$work/字幕.VTT" "$work/check/expected.vtt" || fail "saved WebVTT differs from draftsrt-cli export --format vtt"

if [ -n "$screenshot" ]; then
  import -window "$main" "$screenshot"
  echo "screenshot of the window after saving: $screenshot"
fi
"$wm_delete" "$main"
status=0; wait_exit $pid || status=$?
pid=""
[ $status -eq 0 ] || fail "exit status $status after closing, stderr: $(cat "$work/stderr")"
WINEPREFIX="$work/prefix" timeout 30 wineserver -w || true
listing >"$work/check/after"
added=$(comm -13 "$work/check/before" "$work/check/after")
[ "$(echo "$added" | LC_ALL=C sort)" = "$(printf './字幕.VTT\n./字幕.srt' | LC_ALL=C sort)" ] ||
  fail "the session wrote more than the two files: $added"
grep -q "^draftsrt: cannot read the draft 加密的: draftsrt::DraftError: " "$work/stderr" ||
  fail "no report of the encrypted draft: $(cat "$work/stderr")"
rm -rf "$root/加密的"

echo "== save before any fetch, then a fetch without a drafts folder"
mv "$root" "$root.moved"
timeout "$limit" wine "$exe" 2>"$work/stderr" &
pid=$!
main=$(wait_window "$title")
keys "$main" Tab Tab space                  # the save button: "请先获取字幕", no dialog
box=$(wait_window Message)
! find_window "$save_title" >/dev/null || fail "a save dialog was opened before any fetch"
keys "$box" Return
wait_gone Message
keys "$main" shift+Tab space                # back to the fetch button: "找不到剪映草稿文件夹：..."
box=$(wait_window Message)
keys "$box" Return
wait_gone Message
"$wm_delete" "$main"
status=0; wait_exit $pid || status=$?
pid=""
[ $status -eq 0 ] || fail "exit status $status after closing, stderr: $(cat "$work/stderr")"
grep -q "FileError: .*com.lveditor.draft: cannot list folder" "$work/stderr" || fail "report: $(cat "$work/stderr")"
mv "$root.moved" "$root"

if [ -n "${DRAFTSRT_HOLD_FILE:-}" ] && [ -f "$DRAFTSRT_HOLD_FILE" ]; then
  echo "== a save over a file another program holds open: the error box, the file unchanged"
  echo "old bytes" >"$work/占用.srt"
  coproc HOLD { wine "$DRAFTSRT_HOLD_FILE" "Z:$(echo "$work" | tr / '\\')\\占用.srt"; }
  read -r -t "$limit" held <&"${HOLD[0]}" || true
  [ "${held%$'\r'}" = held ] || fail "hold-file did not hold the file"
  timeout "$limit" wine "$exe" 2>"$work/stderr" &
  pid=$!
  main=$(wait_window "$title")
  keys "$main" Tab space
  box=$(wait_window Message)
  keys "$box" Return
  wait_gone Message
  keys "$main" Tab space                    # the save button, the first draft chosen
  dialog=$(wait_window "$save_title")
  save_as "$dialog" "Z:$(echo "$work" | tr / '\\')\\占用.srt"
  # The dialog asks before replacing a file: yes.
  confirm=$(wait_other_window "$save_title" "$dialog")
  keys "$confirm" Return
  box=$(wait_window Message)                # "保存失败：" and the system's reason
  if [ -n "$screenshot" ]; then
    sleep 0.5
    import -window root "${screenshot%-window.png}-save-failed.png"
  fi
  keys "$box" Return
  wait_gone Message
  "$wm_delete" "$main"
  status=0; wait_exit $pid || status=$?
  pid=""
  exec {HOLD[1]}>&-
  wait "$HOLD_PID" 2>/dev/null || true
  [ $status -eq 0 ] || fail "exit status $status after closing, stderr: $(cat "$work/stderr")"
  grep -q "FileError: .*占用.srt: " "$work/stderr" || fail "report: $(cat "$work/stderr")"
  [ "$(cat "$work/占用.srt")" = "old bytes" ] || fail "the held file changed"
  rm -f "$work/占用.srt"
fi

echo "== 200 drafts on a 1024x768 screen: the window fits, the last draft is reached, chosen and saved"
many="$profile/AppData/Local/Many"
now=$(date +%s)
for i in $(seq 200); do
  mkdir -p "$many/draft $i"
  "$gen" "$many/draft $i/draft.json" 2 0 "$i"
  touch -d "@$((now - 60 * i))" "$many/draft $i/draft.json"    # draft 200 the oldest, the last choice
done
mv "$root" "$root.moved"
mv "$many" "$root"
WINEPREFIX="$work/prefix" timeout 30 wineserver -k || true
displayfd=$(mktemp)
Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$displayfd" 2>/dev/null &
small_x=$!
for _ in $(seq 200); do [ -s "$displayfd" ] && break; sleep 0.05; done
[ -s "$displayfd" ] || fail "no 1024x768 Xvfb"
outer_display=$DISPLAY
export DISPLAY=":$(head -n1 "$displayfd")"
rm -f "$displayfd"
timeout "$limit" wine "$exe" 2>"$work/stderr" &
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
xdotool mousemove --window "$main" $((WIDTH / 2)) $((HEIGHT - 40))
xdotool click --repeat 20 --delay 30 5
keys "$main" shift+Tab space                # from the fetch button back round to the last draft
if [ -n "$screenshot" ]; then
  sleep 0.5
  import -window root "${screenshot%-window.png}-200-drafts.png"
  echo "screenshot of 200 drafts: ${screenshot%-window.png}-200-drafts.png"
fi
keys "$main" Tab Tab space                  # round again past the fetch button to the save button
dialog=$(wait_window "$save_title")
save_as "$dialog" "Z:$(echo "$work" | tr / '\\')\\最后"
for i in $(seq 100); do [ -f "$work/最后.srt" ] && break; sleep 0.1; done
[ -f "$work/最后.srt" ] || fail "no file saved as 最后.srt"
"$linux_cli" export "$root/draft 200/draft.json" | sed 's/$/\r/' | cmp - "$work/最后.srt" ||
  fail "the saved draft is not the oldest one, the last choice"
"$wm_delete" "$main"
status=0; wait_exit $pid || status=$?
pid=""
[ $status -eq 0 ] || fail "exit status $status after closing, stderr: $(cat "$work/stderr")"
WINEPREFIX="$work/prefix" timeout 30 wineserver -k || true
kill "$small_x" 2>/dev/null || true
small_x=""
export DISPLAY=$outer_display
rm -rf "$root"
mv "$root.moved" "$root"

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

echo "== both editions: the Chinese edition's drafts, then the international edition's, moved by its settings file; names ending in a dot or a space"
capcut="$WINEPREFIX/drive_c/CapCut 草稿"
mkdir -p "$capcut/abc." "$capcut/abc" "$capcut/xyz "
"$gen" "$capcut/abc./draft_content.json" 2 0 51
"$gen" "$capcut/abc/draft_content.json" 3 0 52
"$gen" "$capcut/xyz /draft_content.json" 4 0 53
capcut_config="$profile/AppData/Local/CapCut/User Data/Config"
mkdir -p "$capcut_config"
printf '[General]\r\ncurrentCustomDraftPath=C:/CapCut 草稿\r\n' >"$capcut_config/globalSetting"
wine "$cli" list | tr -d '\r' >"$work/check/both"
head -n 2 "$work/check/both" | grep -c '\\JianyingPro\\User Data\\Projects\\com.lveditor.draft\\' | grep -qx 2 ||
  fail "the Chinese edition's drafts do not come first: $(cat "$work/check/both")"
tail -n +3 "$work/check/both" | sort >"$work/check/listed"
printf '%s\n' 'C:\CapCut 草稿\abc.\draft_content.json' 'C:\CapCut 草稿\abc\draft_content.json' \
  'C:\CapCut 草稿\xyz \draft_content.json' | sort >"$work/check/expected"
diff "$work/check/expected" "$work/check/listed" || fail "the international edition's drafts are not listed as they are named"
wine "$cli" export-all -o "Z:$(echo "$work" | tr / '\\')\\两版" >"$work/check/out" 2>"$work/stderr" ||
  fail "export-all of both editions failed: $(cat "$work/stderr")"
tr -d '\r' <"$work/check/out" | grep -q "^5 of 5 drafts written" || fail "export-all: $(cat "$work/check/out")"
for project in "abc." abc "xyz "; do
  "$linux_cli" export "$capcut/$project/draft_content.json" | sed 's/$/\r/' | cmp - "$work/两版/$project.srt" ||
    fail "export-all of the project folder '$project' differs from the Linux build's"
done
# Only the international edition's root; then neither: the Chinese edition's root is named.
mv "$root" "$root.moved"
[ "$(wine "$cli" list | tr -d '\r' | wc -l)" = 3 ] || fail "only the international edition's drafts: $(wine "$cli" list)"
mv "$capcut" "$capcut.moved"
status=0; wine "$cli" list >/dev/null 2>"$work/stderr" || status=$?
[ $status -eq 1 ] || fail "list without either root ended with status $status"
grep -q '^draftsrt-cli: C:\\users\\.*\\JianyingPro\\User Data\\Projects\\com.lveditor.draft: cannot list folder' "$work/stderr" ||
  fail "report: $(cat "$work/stderr")"
mv "$root.moved" "$root"
rm -rf "$capcut.moved" "$profile/AppData/Local/CapCut" "$work/两版"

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

echo "== export-all of names that letter case alone tells apart"
# Windows takes each pair for one name; each project still gets a file of its
# own, the same ones on one worker and on several, and the count is true.
cased="$work/cased"
projects=(Ǎ ǎ Σ σ ς 𐐀 𐐨 Ა ა)
n=0
for project in "${projects[@]}"; do
  n=$((n + 1))
  mkdir -p "$cased/root/$project"
  "$gen" "$cased/root/$project/draft.json" 2 0 "$n"
  "$linux_cli" export "$cased/root/$project/draft.json" | sed 's/$/\r/' >>"$cased/expected"
done
win_cased="Z:$(echo "$cased" | tr / '\\')"
for jobs in 1 default; do
  args=(); [ "$jobs" = default ] || args=(-j "$jobs")
  report=$(wine "$cli" export-all --root "$win_cased\\root" -o "$win_cased\\out-$jobs" "${args[@]}" | tr -d '\r')
  echo "$report" | grep -q "^${#projects[@]} of ${#projects[@]} drafts written" || fail "export-all -j $jobs: $report"
  [ "$(ls "$cased/out-$jobs" | wc -l)" -eq ${#projects[@]} ] || fail "export-all -j $jobs wrote: $(ls "$cased/out-$jobs")"
  for file in "$cased/out-$jobs"/*; do cat "$file"; done | sort | cmp -s - <(sort "$cased/expected") ||
    fail "export-all -j $jobs lost a draft's subtitles"
done
diff -r "$cased/out-1" "$cased/out-default" || fail "-j 1 and the default write different files"
fi

echo "== TCL_LIBRARY and TK_LIBRARY"
start_and_close TCL_LIBRARY= TK_LIBRARY='Z:\nowhere' || fail "empty TCL_LIBRARY: both should be set beside the program"
# A TCL_LIBRARY that keeps Tcl from starting: missing, or of another Tcl
# version. The program starts once more with its own library and says so.
mkdir -p "$work/tcl8.5"
echo 'package require -exact Tcl 8.5.19' >"$work/tcl8.5/init.tcl"
for other in 'Z:\nowhere' "Z:$(echo "$work" | tr / '\\')\\tcl8.5"; do
  start_and_close TCL_LIBRARY="$other" TK_LIBRARY='Z:\nowhere' ||
    fail "TCL_LIBRARY=$other: no second start with the program's own library: $(cat "$work/stderr")"
  grep -q "does not start Tcl.*starting again with the program's own script libraries" "$work/stderr" ||
    fail "report: $(cat "$work/stderr")"
done
# A TCL_LIBRARY that works is used, with TK_LIBRARY as it is: Tk cannot
# start, and a message box says so before the program ends.
tcl_dir="Z:$(dirname "$exe" | tr / '\\')\\tcl"
TCL_LIBRARY="$tcl_dir" TK_LIBRARY='Z:\nowhere' timeout "$limit" wine "$exe" 2>"$work/stderr" &
pid=$!
box=$(wait_window "$title")
if [ -n "$screenshot" ]; then
  sleep 0.5
  import -window root "${screenshot%-window.png}-start-failed.png"
fi
keys "$box" Return
status=0; wait_exit $pid || status=$?
pid=""
[ $status -eq 1 ] || fail "TK_LIBRARY must be left alone when TCL_LIBRARY is set (status $status)"
grep -q "cannot initialise Tk" "$work/stderr" || fail "report: $(cat "$work/stderr")"
! grep -q "starting again" "$work/stderr" || fail "a working TCL_LIBRARY was replaced: $(cat "$work/stderr")"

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
