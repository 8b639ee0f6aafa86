#!/usr/bin/env bash
# The Linux programs built with the static libraries load no shared library
# of their own: the companion needs the C library alone (libc, libm and the
# dynamic loader, or nothing when linked wholly static), the window the C
# library and Tcl/Tk with the X libraries they bring, but no C++ runtime,
# simdjson, OpenCC or marisa.
#   check_static_link.sh DRAFTSRT_CLI [DRAFTSRT]
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }

extra=$(needed "$1" | grep -vxE 'libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2' || true)
[ -z "$extra" ] || fail "$(basename "$1") loads $(echo $extra)"
if [ $# -ge 2 ]; then
  own=$(needed "$2" | grep -E '^lib(stdc\+\+|gcc_s|simdjson|opencc|marisa)\.' || true)
  [ -z "$own" ] || fail "$(basename "$2") loads $(echo $own)"
fi
echo "static: $(basename "$1")${2:+ and $(basename "$2")}"
