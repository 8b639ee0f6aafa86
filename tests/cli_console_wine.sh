#!/usr/bin/env bash
# draftsrt-cli.exe under Wine: text to a console goes as characters, so a
# Chinese path or subtitle shows right in a console whose code page is not
# UTF-8 (Wine's is 437 here); text to a file or a pipe is the UTF-8 bytes, and
# the SRT bytes on standard output redirected are never converted. Project
# folders named like devices are read, and exported beside them.
#   cli_console_wine.sh DRAFTSRT_CLI_EXE
set -euo pipefail
cli=$1
command -v wine >/dev/null || { echo "no wine: skipped"; exit 77; }
command -v script >/dev/null || { echo "no script(1): skipped"; exit 77; }
export WINEDEBUG=-all
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/十二月"
printf '%s' '{"materials":{"texts":[{"id":"a","content":"字幕"}]},"tracks":[{"segments":[]},{"segments":[{"material_id":"a","target_timerange":{"start":0,"duration":1000000}}]}]}' \
  >"$work/root/十二月/draft.json"
root=$(winepath -w "$work/root" 2>/dev/null)
draft="$root\\十二月\\draft.json"

echo "== redirected: the UTF-8 bytes"
wine "$cli" list --root "$root" >"$work/list.txt"
printf '%s\n' "$draft" >"$work/expected.txt"
cmp "$work/list.txt" "$work/expected.txt" || fail "list: $(od -c "$work/list.txt" | head)"
wine "$cli" list --root "$root" | cmp - "$work/expected.txt" || fail "list through a pipe differs"
wine "$cli" export "$draft" >"$work/stdout.srt"
wine "$cli" export "$draft" -o "$(winepath -w "$work/file.srt" 2>/dev/null)"
cmp "$work/stdout.srt" "$work/file.srt" || fail "export to standard output differs from the file"
printf '1\r\n00:00:00,000 --> 00:00:01,000\r\n字幕\r\n\r\n' | cmp - "$work/file.srt" || fail "SRT bytes: $(od -c "$work/file.srt")"
status=0
wine "$cli" list --root "$root\\缺少" 2>"$work/err.txt" || status=$?
[ $status -eq 1 ] || fail "exit status $status for a missing root"
grep -q "缺少" "$work/err.txt" || fail "error report: $(od -c "$work/err.txt" | head)"

echo "== output that does not arrive"
status=0
wine "$cli" export "$draft" >/dev/full 2>"$work/err.txt" || status=$?
[ $status -eq 1 ] || fail "export to a full disk: exit status $status"
grep -q '^draftsrt-cli: cannot write to standard output: ' "$work/err.txt" || fail "full disk: $(cat "$work/err.txt")"
status=0
wine "$cli" list --json --root "$root" >/dev/full 2>"$work/err.txt" || status=$?
[ $status -eq 1 ] || fail "list --json to a full disk: exit status $status"
# Far more than a pipe holds, so that the writer meets the closed end; it
# ends quietly with status 1.
python3 -c '
import json, sys
texts = [{"id": str(i), "content": "字幕 %d" % i} for i in range(20000)]
segments = [{"material_id": str(i), "target_timerange": {"start": i * 1000000, "duration": 1000000}} for i in range(20000)]
json.dump({"materials": {"texts": texts}, "tracks": [{"segments": []}, {"segments": segments}]}, open(sys.argv[1], "w"))
' "$work/root/十二月/big.json"
{ s=0; wine "$cli" export "$root\\十二月\\big.json" 2>"$work/err.txt" || s=$?; echo $s >"$work/status.txt"; } |
  head -c 1 >/dev/null
[ "$(cat "$work/status.txt")" = 1 ] || fail "closed pipe: exit status $(cat "$work/status.txt")"
[ ! -s "$work/err.txt" ] || fail "closed pipe: $(cat "$work/err.txt")"

echo "== save targets: a link is written through, NUL discards"
printf 'old' >"$work/real.srt"
ln -s real.srt "$work/link.srt"
wine "$cli" export "$draft" -o "$(winepath -w "$work/link.srt" 2>/dev/null)"
[ -L "$work/link.srt" ] || fail "the link was replaced"
cmp "$work/real.srt" "$work/file.srt" || fail "the link's target: $(od -c "$work/real.srt" | head -3)"
mkdir "$work/nul"
(cd "$work/nul" && wine "$cli" export "$draft" -o NUL) || fail "export -o NUL failed"
[ -z "$(ls -A "$work/nul")" ] || fail "export -o NUL left $(ls -A "$work/nul")"

echo "== a console: the characters, whatever its code page"
# script(1) gives Wine a terminal, so the program's standard streams are a
# console; its escape sequences and CRs are dropped before comparing.
console() { script -qec "$1" /dev/null | sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' | tr -d '\r'; }
shown=$(console "wine '$cli' list --root '$root'")
[ "$shown" = "$draft" ] || fail "console shows '$shown', expected '$draft'"
shown=$(console "wine '$cli' list --root '$root\\缺少' 2>&1" || true)
case "$shown" in *"$root\\缺少"*) ;; *) fail "console error shows '$shown'" ;; esac

shown=$(console "wine '$cli' export '$draft'")
[ "$shown" = "$(printf '1\n00:00:00,000 --> 00:00:01,000\n字幕')" ] || fail "console shows the SRT as '$shown'"

echo "== project folders named like devices"
devices=(nul CON aux.txt com1)
for name in "${devices[@]}" vlog; do
  mkdir -p "$work/devices/$name"
  printf '%s' "{\"materials\":{\"texts\":[{\"id\":\"a\",\"content\":\"$name\"}]},\"tracks\":[{\"segments\":[{\"material_id\":\"a\",\"target_timerange\":{\"start\":0,\"duration\":1000000}}]}]}" \
    >"$work/devices/$name/draft.json"
done
droot=$(winepath -w "$work/devices" 2>/dev/null)
wine "$cli" list --root "$droot" >"$work/list.txt" || fail "list of the device-named folders: status $?"
LC_ALL=C sort "$work/list.txt" >"$work/listed.txt"
{
  for name in "${devices[@]}"; do printf '\\\\?\\%s\\%s\\draft.json\n' "$droot" "$name"; done
  printf '%s\\vlog\\draft.json\n' "$droot"
} | LC_ALL=C sort | cmp - "$work/listed.txt" || fail "list: $(cat "$work/list.txt")"
wine "$cli" export-all --root "$droot" -o "$(winepath -w "$work/out" 2>/dev/null)" >"$work/lines.txt" ||
  fail "export-all: $(cat "$work/lines.txt")"
grep -q '^5 of 5 drafts written' "$work/lines.txt" || fail "export-all: $(cat "$work/lines.txt")"
grep -q 'CON_.srt (1 subtitle; CON.srt is a device.s name on Windows)' "$work/lines.txt" || fail "export-all: $(cat "$work/lines.txt")"
declare -A written=([nul]=nul_.srt [CON]=CON_.srt [aux.txt]=aux_.txt.srt [com1]=com1_.srt [vlog]=vlog.srt)
[ "$(cd "$work/out" && ls | LC_ALL=C sort | tr '\n' ' ')" = "CON_.srt aux_.txt.srt com1_.srt nul_.srt vlog.srt " ] ||
  fail "export-all wrote $(ls "$work/out")"
for name in "${!written[@]}"; do
  file="$work/out/${written[$name]}"
  printf '1\r\n00:00:00,000 --> 00:00:01,000\r\n%s\r\n\r\n' "$name" | cmp - "$file" || fail "$file: $(od -c "$file" | head -3)"
done

echo "cli console: all passed"
