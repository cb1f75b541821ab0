#!/usr/bin/env bash
# Builds the library and runs the demo host: default hints rotating on the
# library's own thread, printed with their time and thread, then a small feed
# that the demo serves on 127.0.0.1:80 (which needs root) adding two hints,
# and a click reported to the demo's script.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${VELMORA_BUILD_ROOT:-$root/build}
bash "$root/scripts/install-deps.sh" --native-only
# The feed is on loopback, so the connection probe asks for localhost.
cmake -S "$root" -B "$out/native" -G Ninja -DVELMORA_PROBE_HOST=localhost >/dev/null
cmake --build "$out/native" -j "$(nproc)" --target velmora_demo
exec "$out/native/tools/demo/velmora_demo" "$@"
