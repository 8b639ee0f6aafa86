#!/usr/bin/env bash
# The icon each Windows download's window shows in its title bar and the task
# bar is the program's own (app/icon/draftsrt.ico), not Tk's (tk.ico of Tk's
# sources): under Wine, which hands a window's icons to X as _NET_WM_ICON,
# each size the window offers is much nearer the program's icon of that size
# than Tk's (Wine draws the small one from the large one, so it is near the
# program's 16-pixel image, not the same), and the large one is the program's
# own pixel for pixel.
# Tk's icon comes from the dependencies the Windows build in WIN_BUILD used.
#   title_icon_wine.sh ZIP SINGLE_EXE ICON WIN_BUILD
set -euo pipefail
zip=$(realpath "$1") single=$(realpath "$2") icon=$(realpath "$3") win_build=$4
deps=$(sed -n 's/^DRAFTSRT_WIN_DEPS:PATH=//p' "$win_build/CMakeCache.txt" 2>/dev/null || true)
tk_icon="$deps/static/tk-rc/tk.ico"
title="剪映srt字幕提取工具"
[ -n "${DISPLAY:-}" ] || { echo "no X display: skipped"; exit 77; }
command -v wine >/dev/null || { echo "no wine: skipped"; exit 77; }
command -v xprop >/dev/null && command -v icotool >/dev/null && command -v convert >/dev/null ||
  { echo "no xprop, icotool or convert: skipped"; exit 77; }
[ -f "$zip" ] && [ -f "$single" ] || { echo "no $zip or $single (scripts/package-win.sh makes them): skipped"; exit 77; }
[ -f "$tk_icon" ] || { echo "no $tk_icon (Tk's icon, scripts/win-deps.sh): skipped"; exit 77; }
limit=${DRAFTSRT_WINE_TIMEOUT:-120}
wine_program=$(command -v wine)
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
pid=""
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
timeout 300 "$wine_program" wineboot --init >/dev/null 2>&1 || fail "wineboot did not finish"
timeout 120 "$wine_program" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1

mkdir -p "$work/zip" "$work/single"
(cd "$work/zip" && unzip -q "$zip")
cp "$single" "$work/single/draftsrt.exe"

check() {  # form exe
  local form=$1 exe=$2 window="" values
  (cd "$(dirname "$exe")" && exec timeout "$limit" "$wine_program" "$exe") >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 300); do
    window=$(xwininfo -root -tree 2>/dev/null | grep -F "\"$title\"" | awk '{print $1}' | head -n1 || true)
    [ -n "$window" ] && values=$(xprop -id "$window" -notype -f _NET_WM_ICON 32c '=$0+\n' _NET_WM_ICON 2>/dev/null) &&
      [[ $values == _NET_WM_ICON=* ]] && break
    window=""
    sleep 0.2
  done
  [ -n "$window" ] || fail "$form: no window with an icon"
  echo "${values#_NET_WM_ICON=}" >"$work/$form.values"
  python3 - "$work/$form.values" "$icon" "$tk_icon" "$work" "$form" <<'PY' || fail "$form: the window's icon is not the program's"
import subprocess, sys
values = [int(v) for v in open(sys.argv[1]).read().replace(",", " ").split()]
icon, tk_icon, work, form = sys.argv[2:6]

def image(ico, w, h, name):
    png = f"{work}/{name}-{w}.png"
    subprocess.run(["icotool", "-x", "-w", str(w), "-h", str(h), "-b", "32", "-o", png, ico], check=True)
    rgba = subprocess.run(["convert", png, "rgba:-"], check=True, capture_output=True).stdout
    assert len(rgba) == 4 * w * h, f"{ico} has no {w}x{h} icon"
    return rgba

def difference(pixels, rgba):
    # Colours weighed by their opacity: a transparent pixel's colour shows nowhere.
    total = 0
    for i, argb in enumerate(pixels):
        shown = [(argb >> 16) & 255, (argb >> 8) & 255, argb & 255, argb >> 24]
        other = rgba[4 * i:4 * i + 4]
        total += sum(abs(a * shown[3] - b * other[3]) / 255 for a, b in zip(shown[:3], other[:3]))
        total += abs(shown[3] - other[3])
    return total / (4 * len(pixels))

sizes = []
while values:
    w, h = values[0], values[1]
    pixels, values = values[2:2 + w * h], values[2 + w * h:]
    own = difference(pixels, image(icon, w, h, "own"))
    tk = difference(pixels, image(tk_icon, w, h, "tk"))
    print(f"{form}: the window's {w}x{h} icon differs from the program's by {own:.2f} of 255, from Tk's by {tk:.2f}")
    sizes.append(w)
    if not own * 2 < tk or (w == 32 and own > 4):
        sys.exit(1)
if 32 not in sizes:
    sys.exit("no 32x32 icon")
PY
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
  WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
}

check zip "$(ls "$work"/zip/*/draftsrt.exe)"
check single "$work/single/draftsrt.exe"
echo "title bar icons: the program's own in both downloads"
