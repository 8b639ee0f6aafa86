#!/usr/bin/env bash
# Sourced by the end-to-end scripts: finding and driving top-level windows on
# the X display with xdotool. The sourcing script defines fail().

# A visible top-level window whose title is exactly $1 (a regular expression
# cannot match a Chinese title, so titles are compared one by one).
find_window() {
  local w
  for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ] && { echo "$w"; return 0; }
  done
  return 1
}
# Waits up to 20 s for the window titled $1 and prints its id.
wait_window() {
  local i
  for i in $(seq 200); do find_window "$1" && return 0; sleep 0.1; done
  fail "no window titled '$1'"
}
wait_gone() {
  local i
  for i in $(seq 100); do find_window "$1" >/dev/null || return 0; sleep 0.1; done
  fail "window '$1' is still open"
}
# pid -> its exit status, or fails after 20 s.
wait_exit() {
  local i
  for i in $(seq 200); do
    if ! kill -0 "$1" 2>/dev/null; then wait "$1" && return 0 || return $?; fi
    sleep 0.1
  done
  fail "process $1 did not end"
}
# Waits up to 20 s for file $1 to exist (a save renames a complete file into
# place, so it exists whole or not at all).
wait_file() {
  local i
  for i in $(seq 200); do [ -e "$1" ] && return 0; sleep 0.1; done
  fail "no file $1"
}
# Focuses window $1, then presses each key in turn. The X focus is waited for;
# what follows it cannot be seen from outside: Tk moves its own keyboard focus
# among the widgets of a window (Tab) and runs a button's command on a key
# without any X event that this script could wait for. So the keys are paced
# by a fixed pause, long enough for Tk to handle each one on a loaded machine.
keys() {
  xdotool windowfocus --sync "$1"
  sleep 0.3
  shift
  for k in "$@"; do xdotool key "$k"; sleep 0.3; done
}
