#!/usr/bin/env bash
# The single-file program's conversions under Wine: copied alone into a
# folder (no opencc folder anywhere near it), its image gives each of the
# window's conversions (s2twp, s2hk, t2s) exactly the text Debian's opencc
# command gives, for a table of phrases and for every 20th phrase of each
# dictionary those conversions read. A conversion it does not carry fails
# saying so, instead of looking for a folder.
#   carried_convert_wine.sh SINGLE_EXE CARRIED_CONVERT_EXE
set -euo pipefail
single=$1 helper=$2
command -v wine >/dev/null || { echo "no wine: skipped"; exit 77; }
command -v opencc >/dev/null && command -v opencc_dict >/dev/null || { echo "no opencc command: skipped"; exit 77; }
[ -f "$single" ] && [ -f "$helper" ] || { echo "no $single or $helper (scripts/package-win.sh makes them): skipped"; exit 77; }
limit=${DRAFTSRT_WINE_TIMEOUT:-120}
wine_program=$(command -v wine)
wine() { timeout "$limit" "$wine_program" "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
export WINEDEBUG=-all WINEPREFIX="$work/prefix"
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
timeout 300 "$wine_program" wineboot --init >/dev/null 2>&1 || fail "wineboot did not finish"

alone="$work/下载 文件夹"
mkdir -p "$alone"
cp "$single" "$alone/draftsrt.exe"
cp "$helper" "$alone/carried-convert.exe"
cd "$alone"

texts='头发 发展 面条 一只猫 干燥的干部 里面 着急 鼠标 软件和内存 公里 打印机的信息 ASCII 鼠标 text
頭髮 乾燥的幹部 著作 著急 裡面 滑鼠 軟體和記憶體 印表機的資訊 裏面 眾人 「引号」 ‘单引号’ 后来 面包 台风 
'
for name in s2twp s2hk t2s; do
  printf '%s' "$texts" >"$work/$name.txt"
  # Keys of the dictionaries the configuration names, one line each.
  for dict in $(sed -n 's/.*"file": *"\([^"]*\)".*/\1/p' "/usr/share/opencc/$name.json" | sort -u); do
    opencc_dict -i "/usr/share/opencc/$dict" -o "$work/dict.txt" -f ocd2 -t text
    awk -F '\t' 'NR % 20 == 1 {print $1}' "$work/dict.txt" >>"$work/$name.txt"
  done
  opencc -c "$name.json" -i "$work/$name.txt" -o "$work/$name.expected"
  wine carried-convert.exe draftsrt.exe "$name" "$(winepath -w "$work/$name.txt")" "$(winepath -w "$work/$name.out")" ||
    fail "$name: the single file's image does not convert"
  cmp -s "$work/$name.out" "$work/$name.expected" ||
    fail "$name: differs from Debian's opencc: $(diff "$work/$name.out" "$work/$name.expected" | head -8)"
  echo "$name: $(wc -l <"$work/$name.txt") lines as Debian's opencc gives them"
done
grep -qx '印表機的資訊' <(tr ' ' '\n' <"$work/s2twp.out") || fail "s2twp: no 印表機的資訊"

echo "== a conversion the single file does not carry"
status=0
wine carried-convert.exe draftsrt.exe s2t "$(winepath -w "$work/t2s.txt")" "$(winepath -w "$work/s2t.out")" \
  2>"$work/err.txt" || status=$?
[ $status -eq 1 ] || fail "exit status $status for s2t"
grep -q "the conversion s2t: the program's own s2t.json: the program does not carry this file" "$work/err.txt" ||
  fail "error: $(cat "$work/err.txt")"
echo "carried conversions under wine: all passed"
