#!/usr/bin/env bash
# Builds the Windows tree and runs the windowed demo under Wine, with the
# console demo's feed served on 127.0.0.1:80 (which needs root). The window
# opens on $DISPLAY; without one it opens on a virtual display, the demo
# closes itself after a while and a screenshot of it is kept.
# Arguments go to the demo: --update N, --seconds N, --feed-host HOST.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${VELMORA_BUILD_ROOT:-$root/build}
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$out/windows" -G Ninja -DVELMORA_PROBE_HOST=localhost \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$out/windows" -j "$(nproc)" --target velmora_window_demo

site=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$site"
}
trap cleanup EXIT

# The feed and a page for each of its hints and the demo's own.
cp "$root/tools/demo/demo_feed.txt" "$site/feed.txt"
for page in spring summer welcome tips news; do
  echo "<h1>Velmora demo page: $page</h1>" >"$site/$page.html"
done
python3 -m http.server 80 --bind 127.0.0.1 --directory "$site" >"$site/server.log" 2>&1 &
pids+=($!)
served=no
for _ in $(seq 50); do
  if (exec 3<>/dev/tcp/127.0.0.1/80) 2>/dev/null; then served=yes; break; fi
  kill -0 "${pids[0]}" 2>/dev/null || break
  sleep 0.1
done
[ "$served" = yes ] || echo "note: no web server on 127.0.0.1:80 (it needs root); hints rotate without a feed"

args=("$@")
screenshot=
if [ -z "${DISPLAY:-}" ]; then
  Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$site/display" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 150); do [ -s "$site/display" ] && break; sleep 0.1; done
  export DISPLAY=:$(head -n1 "$site/display")
  printf '%s\n' "${args[@]}" | grep -qx -- --seconds || args+=(--seconds 12)
  screenshot=$out/windows/window_demo_run.png
  echo "no DISPLAY: the demo runs on the virtual display $DISPLAY; screenshot in $screenshot"
fi

cd "$out/windows"
# A desktop of its own gives the window a frame where no window manager runs.
"$root/scripts/wine-run.sh" explorer /desktop=VelmoraWindowDemo,640x480 velmora_window_demo.exe "${args[@]}" &
demo=$!
if [ -n "$screenshot" ]; then
  seconds=$(printf '%s\n' "${args[@]}" | grep -A1 -x -- --seconds | tail -n1)
  sleep $((seconds > 2 ? seconds - 2 : 1))
  xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$screenshot" || echo "no screenshot taken"
fi
wait "$demo" || true
