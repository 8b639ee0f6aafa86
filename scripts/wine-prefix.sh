#!/usr/bin/env bash
# Sourced: a private Wine prefix for the tests, removed when the sourcing
# shell exits (after any exit trap already set, such as the Xvfb one).
export WINEDEBUG=-all
export WINEPREFIX="$(mktemp -d)/prefix"
# Bounded: a Wine that hangs while making the prefix fails the run.
timeout 300 wine wineboot --init >/dev/null 2>&1 || { echo "wineboot did not finish" >&2; exit 1; }
timeout 120 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
draftsrt_previous_trap=$(trap -p EXIT | sed "s/^trap -- '\(.*\)' EXIT$/\1/")
trap 'wineserver -k 2>/dev/null || true; rm -rf "$(dirname "$WINEPREFIX")"; '"$draftsrt_previous_trap" EXIT
