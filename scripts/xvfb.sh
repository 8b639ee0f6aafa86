#!/usr/bin/env bash
# Sourced: starts a private Xvfb when there is no X display, exports DISPLAY,
# and stops it when the sourcing shell exits (after any exit trap already set).
# Fails when the server does not come up.
if [ -z "${DISPLAY:-}" ] || [ -n "${CI:-}" ]; then
  draftsrt_xvfb_fd=$(mktemp)
  Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp >"$draftsrt_xvfb_fd" 2>/dev/null &
  draftsrt_xvfb_pid=$!
  # The server writes its display number once it accepts clients.
  for _ in $(seq 400); do
    [ -s "$draftsrt_xvfb_fd" ] && break
    kill -0 "$draftsrt_xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  draftsrt_xvfb_display=$(head -n1 "$draftsrt_xvfb_fd")
  rm -f "$draftsrt_xvfb_fd"
  if [ -z "$draftsrt_xvfb_display" ] || ! kill -0 "$draftsrt_xvfb_pid" 2>/dev/null; then
    kill "$draftsrt_xvfb_pid" 2>/dev/null || true
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$draftsrt_xvfb_display"
  draftsrt_previous_trap=$(trap -p EXIT | sed "s/^trap -- '\(.*\)' EXIT$/\1/")
  trap 'kill $draftsrt_xvfb_pid 2>/dev/null || true; '"$draftsrt_previous_trap" EXIT
  echo "started Xvfb on $DISPLAY" >&2
fi
