#!/usr/bin/env bash
# The packaged Windows programs: GUI and console subsystems, no MinGW runtime
# DLLs (only Windows' own and the shipped Tcl/Tk ones), and the icon in seven
# sizes at 32-bit colour.
#   check_win_binaries.sh PACKAGE_FOLDER
set -euo pipefail
dir=$1
[ -f "$dir/draftsrt.exe" ] || { echo "no $dir/draftsrt.exe: skipped"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
objdump=x86_64-w64-mingw32-objdump

[[ $($objdump -p "$dir/draftsrt.exe") == *"(Windows GUI)"* ]] || fail "draftsrt.exe is not a GUI program"
[[ $($objdump -p "$dir/draftsrt-cli.exe") == *"(Windows CUI)"* ]] || fail "draftsrt-cli.exe is not a console program"
allowed='^(KERNEL32|USER32|SHELL32|ADVAPI32|GDI32|COMCTL32|comdlg32|IMM32|ole32|OLEAUT32|NETAPI32|USERENV|WS2_32|msvcrt|tcl86|tk86|zlib1)\.dll$'
for f in "$dir"/*.exe "$dir"/*.dll; do
  for dll in $($objdump -p "$f" | awk '/DLL Name:/ {print $3}'); do
    [[ $dll =~ $allowed ]] || fail "$(basename "$f") needs $dll"
    case $dll in tcl86.dll|tk86.dll|zlib1.dll) [ -f "$dir/$dll" ] || fail "$dll is not shipped" ;; esac
  done
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wrestool -x -t 14 "$dir/draftsrt.exe" -o "$work/icon.ico"
sizes=$(icotool -l "$work/icon.ico" | sed -n 's/.*--width=\([0-9]*\) .*--bit-depth=\([0-9]*\).*/\1x\2/p' | sort -n | tr '\n' ' ')
[ "$sizes" = "16x32 24x32 32x32 48x32 64x32 128x32 256x32 " ] || fail "icon sizes/bit depths: $sizes"
for folder in tcl tk tcl8; do [ -d "$dir/$folder" ] || fail "no $folder folder"; done
[ -f "$dir/tcl/init.tcl" ] && [ -d "$dir/tcl/encoding" ] && [ -d "$dir/tcl/msgs" ] && [ -d "$dir/tcl/tzdata" ] ||
  fail "the tcl folder is not the full script library"
[ -f "$dir/tk/tk.tcl" ] && [ -d "$dir/tk/ttk" ] && [ -d "$dir/tk/msgs" ] || fail "the tk folder is not the full script library"
echo "windows binaries: all checks passed"
