#!/usr/bin/env bash
# Opens Quillmark's real window on a virtual X server at 96 dots per inch, under a window manager so
# that the title bar shows, and saves a PNG of it with its frame.
#   scripts/screenshot.sh [FILE]   (default docs/window.png)
# The window is the demo's (scripts/demo.sh), filled in as a newcomer first sees it; the user's
# remembered details stay out of it.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs/window.png}")
title="Another Brenlow Software Tool"

scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target quillmark standin-server

scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

mkdir -p "$scratch/config" "$scratch/data" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME=$scratch XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data XDG_RUNTIME_DIR=$scratch/runtime

# IceWM draws only the buttons the window asks for: here the system menu and the close box.
scripts/xdesktop.sh 1024x768 >"$scratch/display" &
pids+=($!)
for _ in $(seq 300); do [ -s "$scratch/display" ] || ! kill -0 "${pids[-1]}" 2>/dev/null && break; sleep 0.1; done
[ -s "$scratch/display" ] || { echo "the virtual X desktop did not start" >&2; exit 1; }
export DISPLAY=$(head -n1 "$scratch/display")

# Run by the demo in place of the program: opens the window, saves the picture and closes it.
capture() {
  local out=$1 log=$2 program window=
  env -u QT_QPA_PLATFORM LC_ALL=en_US.UTF-8 "$QUILLMARK" >"$log" 2>&1 &
  program=$!
  for _ in $(seq 100); do
    window=$(xwininfo -root -tree | awk -v t="\"$TITLE\"" '!found && index($0, t) { print $1; found = 1 }')
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { kill "$program"; cat "$log" >&2; echo "the window did not appear" >&2; return 1; }
  sleep 1 # let it paint
  mkdir -p "$(dirname "$out")"
  import -window "$window" -frame "$out"
  kill "$program"
  wait "$program" || true
}
export -f capture
export QUILLMARK=$PWD/build/default/app/quillmark TITLE=$title
scripts/demo.sh build/default bash -c 'capture "$1" "$2"' capture "$out" "$scratch/quillmark.log" >"$scratch/demo.log"
echo "saved $out"
