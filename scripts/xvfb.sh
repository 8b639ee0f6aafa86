#!/usr/bin/env bash
# Sourced: starts a private Xvfb when there is no X display, exports DISPLAY,
# and stops it when the sourcing shell exits.
if [ -z "${DISPLAY:-}" ] || [ -n "${CI:-}" ]; then
  draftsrt_xvfb_fd=$(mktemp)
  Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp >"$draftsrt_xvfb_fd" 2>/dev/null &
  draftsrt_xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$draftsrt_xvfb_fd" ] && break; sleep 0.05; done
  export DISPLAY=":$(head -n1 "$draftsrt_xvfb_fd")"
  rm -f "$draftsrt_xvfb_fd"
  trap 'kill $draftsrt_xvfb_pid 2>/dev/null || true' EXIT
  echo "started Xvfb on $DISPLAY" >&2
fi
