#!/usr/bin/env bash
# Builds the library and runs the demo host: default hints rotating on the
# library's own thread, printed with their time and thread.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${VELMORA_BUILD_ROOT:-$root/build}
bash "$root/scripts/install-deps.sh" --native-only
cmake -S "$root" -B "$out/native" -G Ninja >/dev/null
cmake --build "$out/native" -j "$(nproc)" --target velmora_demo
exec "$out/native/tools/demo/velmora_demo" "$@"
