#!/usr/bin/env bash
# Runs a Windows program under Wine, quietly, in the prefix that
# VELMORA_WINEPREFIX names (default: one beside this checkout's build).
set -euo pipefail
export WINEPREFIX="${VELMORA_WINEPREFIX:-${WINEPREFIX:-$HOME/.velmora-wine}}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko prompts when the prefix is first made.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec wine "$@"
