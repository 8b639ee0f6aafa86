#!/usr/bin/env bash
# Prints deb-src lines, one per archive and suite of the given release, for
# the binary archives the system's apt configuration uses: the deb822
# entries of /etc/apt/sources.list.d/*.sources (Types, URIs, Suites,
# Components, Signed-By, Enabled) and the "deb" lines of
# /etc/apt/sources.list and /etc/apt/sources.list.d/*.list. Only suites of
# the release itself (CODENAME, CODENAME-updates, CODENAME-security, ...)
# and only the main component are kept, so other vendors' archives are left
# out. The root of the configuration can be given for tests.
#   apt-deb-src.sh CODENAME [APT_ETC]
set -euo pipefail
codename=$1
etc=${2:-/etc/apt}
shopt -s nullglob
{
  for f in "$etc"/sources.list.d/*.sources; do
    awk '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && enabled != "no") print uris "\t" suites "\t" comps "\t" signed
        types = ""; uris = ""; suites = ""; comps = ""; signed = ""; enabled = ""; field = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]/ { next }  # continuation lines (an inline key) are not needed
      {
        name = tolower($1); sub(/:$/, "", name)
        value = $0; sub(/^[^:]*:[ \t]*/, "", value); sub(/[ \t]+$/, "", value)
        if (name == "types") types = value
        else if (name == "uris") uris = value
        else if (name == "suites") suites = value
        else if (name == "components") comps = value
        else if (name == "signed-by" && value ~ /^\//) signed = value
        else if (name == "enabled") enabled = tolower(value)
      }
      END { flush() }' "$f"
  done
  for f in "$etc"/sources.list "$etc"/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '
      /^[ \t]*deb[ \t]/ {
        signed = ""; i = 2
        if ($2 ~ /^\[/) {
          opts = ""
          for (i = 2; i <= NF; i++) { opts = opts " " $i; if ($i ~ /\]$/) { i++; break } }
          if (match(opts, /signed-by=[^] ]+/)) signed = substr(opts, RSTART + 10, RLENGTH - 10)
        }
        uri = $i; suite = $(i + 1); comps = ""
        for (j = i + 2; j <= NF; j++) comps = comps (comps == "" ? "" : " ") $j
        print uri "\t" suite "\t" comps "\t" signed
      }' "$f"
  done
} | awk -F '\t' -v codename="$codename" '
  {
    n = split($1, uris, " "); m = split($2, suites, " ")
    if ($3 !~ /(^| )main( |$)/) next
    for (a = 1; a <= n; a++) for (b = 1; b <= m; b++) {
      if (suites[b] != codename && index(suites[b], codename "-") != 1) continue
      line = "deb-src " ($4 != "" ? "[signed-by=" $4 "] " : "") uris[a] " " suites[b] " main"
      if (!(line in seen)) { seen[line] = 1; print line }
    }
  }'
