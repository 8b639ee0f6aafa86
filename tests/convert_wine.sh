#!/usr/bin/env bash
# draftsrt-cli.exe --convert from the zip under Wine: unzipped into a folder
# whose name has Chinese characters and a space, and started from another
# folder, it finds OpenCC's dictionaries in the folder opencc beside itself
# and gives, for every conversion, the texts the Linux companion gives (which
# its tests hold to Debian's opencc command), with CR LF line ends. Without
# the opencc folder, export --convert fails naming the file it needs.
#   convert_wine.sh ZIP LINUX_CLI
set -euo pipefail
zip=$(realpath "$1") linux_cli=$2
command -v wine >/dev/null || { echo "no wine: skipped"; exit 77; }
[ -f "$zip" ] || { echo "no $zip (scripts/package-win.sh makes it): skipped"; exit 77; }
limit=${DRAFTSRT_WINE_TIMEOUT:-120}
wine_program=$(command -v wine)
wine() { timeout "$limit" "$wine_program" "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
export WINEDEBUG=-all WINEPREFIX="$work/prefix"
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
timeout 300 "$wine_program" wineboot --init >/dev/null 2>&1 || fail "wineboot did not finish"

mkdir -p "$work/下载 文件夹" "$work/elsewhere"
(cd "$work/下载 文件夹" && unzip -q "$zip")
cli=$(ls "$work/下载 文件夹"/*/draftsrt-cli.exe)
[ -f "$(dirname "$cli")/opencc/s2twp.json" ] || fail "the zip has no opencc/s2twp.json beside draftsrt-cli.exe"

# One draft with every text of the conversions' table, each a subtitle.
python3 - "$work/root/项目/draft.json" <<'PY'
import json, os, sys
texts = ["头发", "发展", "面条", "一只猫", "干燥的干部", "里面", "着急", "鼠标", "软件和内存", "公里",
         "头发\n打印机的信息", "ASCII 鼠标 text", "頭髮", "乾燥的幹部", "著作", "著急", "裡面", "滑鼠",
         "軟體和記憶體", "印表機的資訊", "裏面", "眾人"]
os.makedirs(os.path.dirname(sys.argv[1]))
json.dump({"materials": {"texts": [{"id": str(i), "content": t} for i, t in enumerate(texts)]},
           "tracks": [{"segments": [{"material_id": str(i),
                                     "target_timerange": {"start": i * 1000000, "duration": 1000000}}
                                    for i in range(len(texts))]}]},
          open(sys.argv[1], "w", encoding="utf-8"), ensure_ascii=False)
PY
draft="$work/root/项目/draft.json"
wdraft=$(winepath -w "$draft" 2>/dev/null)

for name in s2t s2tw s2twp s2hk t2s tw2s tw2sp hk2s t2tw t2hk; do
  "$linux_cli" export "$draft" --convert "$name" >"$work/linux.srt"
  (cd "$work/elsewhere" && wine "$cli" export "$wdraft" --convert "$name" >"$work/windows.srt") ||
    fail "$name: draftsrt-cli.exe failed"
  grep -q $'\r$' "$work/windows.srt" || fail "$name: no CR LF line ends"
  tr -d '\r' <"$work/windows.srt" | cmp -s - "$work/linux.srt" ||
    fail "$name: differs from the Linux companion: $(tr -d '\r' <"$work/windows.srt" | diff - "$work/linux.srt" | head -8)"
  echo "$name: the same texts"
done
wine "$cli" export "$wdraft" --convert s2twp | tr -d '\r' | grep -qx '印表機的資訊' || fail "s2twp: no 印表機的資訊"

echo "== without the opencc folder"
mkdir "$work/alone"
cp "$cli" "$work/alone/"
status=0
wine "$work/alone/draftsrt-cli.exe" export "$wdraft" --convert s2t >"$work/out.txt" 2>"$work/err.txt" || status=$?
[ $status -eq 1 ] || fail "exit status $status without the opencc folder"
[ ! -s "$work/out.txt" ] || fail "output without the opencc folder: $(head -3 "$work/out.txt")"
grep -q 'opencc\\s2t.json: cannot read the file' "$work/err.txt" || fail "error: $(cat "$work/err.txt")"
echo "convert under wine: all passed"
