#!/usr/bin/env bash
# Ends the Wine server of the test prefix, so that no process outlives a run.
set -u
export WINEPREFIX="${VELMORA_WINEPREFIX:-${WINEPREFIX:-$HOME/.velmora-wine}}"
[ -d "$WINEPREFIX" ] || exit 0
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
exit 0
