#!/usr/bin/env bash
# The Windows downloads. The folder form in the zip: GUI and console
# subsystems, no MinGW runtime DLLs (only Windows' own and the shipped Tcl/Tk
# ones), the full script libraries, OpenCC's data for draftsrt-cli.exe. The single-file program: GUI subsystem,
# Windows' own DLLs only, the script libraries and the OpenCC files of the
# window's conversions inside. Both: one icon group, the program's own, in
# seven sizes at 32-bit colour (Explorer and the window's title bar show the
# first group), and the version resource. The binaries built here
# carry no link time stamp, so that builds made at other times give the same
# bytes.
#   check_win_binaries.sh ZIP SINGLE_EXE
set -euo pipefail
zip=$1 single=$2
[ -f "$zip" ] && [ -f "$single" ] || { echo "no $zip or $single: skipped"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
objdump=x86_64-w64-mingw32-objdump
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && unzip -q "$zip")
dir=$(dirname "$(ls "$work"/*/draftsrt.exe)")

system='KERNEL32|USER32|SHELL32|ADVAPI32|GDI32|COMCTL32|comdlg32|IMM32|ole32|OLEAUT32|NETAPI32|USERENV|WS2_32|msvcrt'
imports() { $objdump -p "$1" | awk '/DLL Name:/ {print $3}'; }
icon_and_version() {  # exe
  local groups icons
  groups=$(wrestool -l -t 14 "$1" | sed -n 's/.*--name=\([^ ]*\) .*/\1/p' | tr '\n' ' ')
  [ "$groups" = "1 " ] || fail "$(basename "$1"): icon groups: $groups(only the program's, 1)"
  icons=$(wrestool -l -t 3 "$1" | wc -l)
  [ "$icons" -eq 7 ] || fail "$(basename "$1"): $icons icons, not the program's 7"
  wrestool -x -t 14 "$1" -o "$work/icon.ico"
  local sizes
  sizes=$(icotool -l "$work/icon.ico" | sed -n 's/.*--width=\([0-9]*\) .*--bit-depth=\([0-9]*\).*/\1x\2/p' | sort -n | tr '\n' ' ')
  [ "$sizes" = "16x32 24x32 32x32 48x32 64x32 128x32 256x32 " ] || fail "$(basename "$1"): icon sizes/bit depths: $sizes"
  wrestool -x --raw -t 16 "$1" | iconv -f UTF-16LE -t UTF-8 2>/dev/null | tr -d '\0' | grep -q "FileVersion" ||
    fail "$(basename "$1") has no version resource"
}

echo "== the zip"
[[ $($objdump -p "$dir/draftsrt.exe") == *"(Windows GUI)"* ]] || fail "draftsrt.exe is not a GUI program"
[[ $($objdump -p "$dir/draftsrt-cli.exe") == *"(Windows CUI)"* ]] || fail "draftsrt-cli.exe is not a console program"
for f in "$dir"/*.exe "$dir"/*.dll; do
  for dll in $(imports "$f"); do
    [[ $dll =~ ^($system|tcl86|tk86|zlib1)\.dll$ ]] || fail "$(basename "$f") needs $dll"
    case $dll in tcl86.dll|tk86.dll|zlib1.dll) [ -f "$dir/$dll" ] || fail "$dll is not shipped" ;; esac
  done
done
icon_and_version "$dir/draftsrt.exe"
# zlib1.dll comes prebuilt in Tcl's sources and is shipped as it is.
for f in "$dir"/*.exe "$dir"/tcl86.dll "$dir"/tk86.dll; do
  stamp=$($objdump -p "$f" | sed -n 's/^Time\/Date[[:space:]]*//p' | head -n1)
  [ "$stamp" = "Thu Jan  1 00:00:00 1970" ] || fail "$(basename "$f") carries a link time stamp: $stamp"
done
for folder in tcl tk tcl8; do [ -d "$dir/$folder" ] || fail "no $folder folder"; done
[ -f "$dir/tcl/init.tcl" ] && [ -d "$dir/tcl/encoding" ] && [ -d "$dir/tcl/msgs" ] && [ -d "$dir/tcl/tzdata" ] ||
  fail "the tcl folder is not the full script library"
[ -f "$dir/tk/tk.tcl" ] && [ -d "$dir/tk/ttk" ] && [ -d "$dir/tk/msgs" ] || fail "the tk folder is not the full script library"
[ -f "$dir/README.txt" ] && grep -q $'\r$' "$dir/README.txt" || fail "no read-me with Windows line ends"
# draftsrt-cli.exe --convert: each configuration it offers, and every
# dictionary that configuration names, in the folder opencc beside it.
for name in s2t s2tw s2twp s2hk t2s tw2s tw2sp hk2s t2tw t2hk; do
  [ -f "$dir/opencc/$name.json" ] || fail "no opencc/$name.json"
  for dict in $(sed -n 's/.*"file": *"\([^"]*\)".*/\1/p' "$dir/opencc/$name.json"); do
    [ -f "$dir/opencc/$dict" ] || fail "opencc/$name.json names $dict, which is not shipped"
  done
done

echo "== the single file"
[[ $($objdump -p "$single") == *"(Windows GUI)"* ]] || fail "the single file is not a GUI program"
for dll in $(imports "$single"); do
  [[ $dll =~ ^($system)\.dll$ ]] || fail "the single file needs $dll"
done
icon_and_version "$single"
# The script libraries: one RCDATA resource holding a file tree image.
wrestool -x --raw -t 10 -n 2 "$single" >"$work/runtime.bin"
[ "$(head -c 4 "$work/runtime.bin")" = DSFT ] || fail "the single file carries no script libraries"
for name in tcl/init.tcl tcl/encoding/cp936.enc tcl/tzdata/Asia/Shanghai tcl/msgs/zh.msg tk/tk.tcl tk/ttk/ttk.tcl \
  tk/msgs/zh_cn.msg tcl8/8.5/msgcat-1.6.1.tm; do
  grep -qa "$name" "$work/runtime.bin" || fail "the single file lacks $name"
done
# OpenCC's files for the window's conversions, and only those.
for name in opencc/s2twp.json opencc/s2hk.json opencc/t2s.json opencc/STPhrases.ocd2 opencc/STCharacters.ocd2 \
  opencc/TWPhrases.ocd2 opencc/TWVariants.ocd2 opencc/HKVariants.ocd2 opencc/TSPhrases.ocd2 opencc/TSCharacters.ocd2; do
  grep -qa "$name" "$work/runtime.bin" || fail "the single file lacks $name"
done
carried=$(grep -ao 'opencc/[A-Za-z0-9]*\.\(json\|ocd2\)' "$work/runtime.bin" | sort -u | wc -l)
[ "$carried" -eq 10 ] || fail "the single file carries $carried OpenCC files, not the 10 of s2twp, s2hk and t2s"
echo "windows binaries: all checks passed"
