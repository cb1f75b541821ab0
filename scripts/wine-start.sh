#!/usr/bin/env bash
# Makes the test prefix and keeps one Wine server running for the whole run,
# so that each Wine program of the tests starts in a fraction of a second.
# A program that has to start the server itself leaves it holding the
# program's output: whoever reads that output (execute_process, ctest, a
# pipe) then waits for the server's idle time-out at every call.
# scripts/wine-stop.sh ends the server; an interrupted run leaves it for
# its idle time at most.
set -euo pipefail
export WINEPREFIX="${VELMORA_WINEPREFIX:-${WINEPREFIX:-$HOME/.velmora-wine}}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
mkdir -p "$WINEPREFIX"
# Idle seconds before the server ends by itself: more than any gap between
# two programs of a run. One already running (an earlier run's) serves as well.
wineserver -p300 </dev/null >/dev/null 2>&1 || true
# The services that wineboot starts live as long as the server: they too
# must hold no output of the caller. Their log is shown when the boot fails.
log="$WINEPREFIX/wineboot.log"
if ! wine wineboot --init </dev/null >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
