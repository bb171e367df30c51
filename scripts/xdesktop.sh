#!/usr/bin/env bash
# A virtual X desktop for the real window: Xvfb at 96 dots per inch with IceWM on it, so that the
# window gets a title bar and a work area as on a real desktop. The one starter of the tests, the
# benchmarks and the screenshot.
#   scripts/xdesktop.sh [WIDTHxHEIGHT]   (default 1280x1024)
# Once the window manager stands and has set its work area, writes the display (":N") as the first
# line of standard output, then runs until it is terminated, and ends both with it. The caller's
# environment is theirs (HOME, XDG_RUNTIME_DIR, the session bus); DISPLAY is set for IceWM alone.
set -euo pipefail
size=${1:-1280x1024}
height=${size#*x}

xvfb='' wm='' scratch=$(mktemp -d)
cleanup() {
  for pid in $wm $xvfb; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 0' TERM INT HUP

# Xvfb picks a free display and writes its number to the descriptor it is given. It must not reset
# when its last client leaves: the first xprop below, done before IceWM is connected, would
# otherwise reset it just as IceWM connects, and IceWM "can't open display".
Xvfb -displayfd 3 -noreset -screen 0 "${size}x24" -dpi 96 -nolisten tcp 3>"$scratch/display" \
  2>"$scratch/xvfb.log" &
xvfb=$!
waited() { # CONDITION: true once it holds, polled for at most 10 s
  for _ in $(seq 100); do eval "$1" && return 0; sleep 0.1; done
  return 1
}
waited '[ -s "$scratch/display" ]' || { cat "$scratch/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$scratch/display")"

icewm >"$scratch/icewm.log" 2>&1 &
wm=$!
managed() { kill -0 "$wm" 2>/dev/null && xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
waited managed || { cat "$scratch/icewm.log" >&2; echo "icewm did not start on Xvfb $DISPLAY" >&2; exit 1; }
# IceWM sets the work area once its task bar stands; a window shown before is placed on the whole
# screen.
beside_task_bar() {
  local area
  area=$(xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.*= *-\{0,1\}[0-9]*, *-\{0,1\}[0-9]*, *[0-9]*, *\([0-9]*\).*/\1/p')
  [ -n "$area" ] && [ "$area" -lt "$height" ]
}
waited beside_task_bar || { cat "$scratch/icewm.log" >&2; echo "icewm set no work area beside its task bar" >&2; exit 1; }

echo "$DISPLAY"
wait "$xvfb"
