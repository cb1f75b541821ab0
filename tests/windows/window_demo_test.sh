#!/usr/bin/env bash
# The window demo's check on a virtual X display of its own: starts Xvfb,
# runs the checker under Wine on a Wine desktop of its own (so that the X
# display's end takes no other program's windows with it), takes a
# screenshot while the checker holds the demo's window on screen, and ends
# Xvfb whatever happens.
# Usage: window_demo_test.sh WINE_RUN CHECKER.exe
# The screenshot, window_demo.png (and .xwd), goes to the current directory.
set -euo pipefail
wine_run=$1
checker=$2

command -v Xvfb >/dev/null || { echo "Xvfb not found: scripts/install-deps.sh installs it"; exit 1; }

work=$(mktemp -d)
xvfb_pid=
checker_pid=
# Xvfb's end also ends every Wine program with a window on it.
cleanup() {
  if [ -n "$checker_pid" ]; then kill "$checker_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number itself and writes it to the descriptor.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 150); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log"; echo "Xvfb did not start"; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb gave no display within 15 s"; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")
echo "virtual display $DISPLAY"

rm -f window_demo.xwd window_demo.png
shoot() {
  if ! command -v xwd >/dev/null || ! xwd -root -silent -out window_demo.xwd; then
    echo "no screenshot: xwd is missing or failed"
    return
  fi
  if command -v xwdtopnm >/dev/null && command -v pnmtopng >/dev/null &&
     xwdtopnm window_demo.xwd 2>/dev/null | pnmtopng >window_demo.png 2>/dev/null; then
    echo "screenshot: window_demo.png and window_demo.xwd in $(pwd)"
  else
    rm -f window_demo.png
    echo "screenshot: window_demo.xwd in $(pwd)"
  fi
}

ready=window_demo_ready
taken=window_demo_taken
rm -f "$ready" "$taken"
# A desktop of the screen's size, its name carrying the display so that two
# runs never share one. Wine's explorer does not pass the checker's exit code
# on, so its closing line decides.
timeout 180 "$wine_run" explorer "/desktop=VelmoraWindowDemo${DISPLAY#:},640x480" "$checker" "$ready" "$taken" \
  >"$work/checker.log" 2>&1 &
checker_pid=$!
while kill -0 "$checker_pid" 2>/dev/null; do
  if [ -e "$ready" ] && [ ! -e "$taken" ]; then
    shoot
    touch "$taken"
  fi
  sleep 0.1
done
wait "$checker_pid" || true
checker_pid=
rm -f "$ready" "$taken"
# A Windows program's lines end in CR LF.
tr -d '\r' <"$work/checker.log" | tee "$work/lines"
grep -qx "window demo check passed" "$work/lines"
