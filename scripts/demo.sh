#!/usr/bin/env bash
# Builds the library and runs the demo host: default hints rotating on the
# library's own thread, printed with their time and thread, then a small feed
# that velmora-publish serves on 127.0.0.1:80 (which needs root) adding two
# hints, a click reported to it, and the publisher's stats of the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${VELMORA_BUILD_ROOT:-$root/build}
bash "$root/scripts/install-deps.sh" --native-only
# The feed is on loopback, so the connection probe asks for localhost.
cmake -S "$root" -B "$out/native" -G Ninja -DVELMORA_PROBE_HOST=localhost >/dev/null
cmake --build "$out/native" -j "$(nproc)" --target velmora_demo velmora_publish
publish=$out/native/publisher/velmora-publish

work=$(mktemp -d)
server=
stop_server() {
  if [ -n "$server" ]; then
    kill -TERM "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=
  fi
}
trap 'stop_server; rm -rf "$work"' EXIT
P() { "$publish" "$@" --db "$work/demo.db"; }

# tools/demo/demo_feed.txt as the publisher holds it (gethints:session is 0).
P app add VelmoraDemo >/dev/null
P options set VelmoraDemo update=3 gethints=0 url=127.0.0.1/feed cgi=127.0.0.1/report attempts=2 \
  usedefaults=0 random=no >/dev/null
P hint add VelmoraDemo --id spring-sale --line1 "Spring sale" --line2 "All tools at half price" \
  --url 127.0.0.1/spring.html --start now --end never >/dev/null
P hint add VelmoraDemo --id "summer sale" --line1 "Summer is coming" --line2 "Plan your trip today" \
  --url 127.0.0.1/summer.html --start now --end never >/dev/null
P feed show VelmoraDemo >"$work/feed.txt"
# A console login for this run only: a password made now, never a fixed one.
console_password=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
printf '%s\n' "$console_password" | P user add demo >/dev/null

# Another program's server on port 80 is left alone: its answers are not the
# demo's feed.
unset VELMORA_DEMO_FEED_FILE VELMORA_DEMO_NO_FEED
if [ "$(id -u)" -ne 0 ]; then
  export VELMORA_DEMO_NO_FEED="not root, and port 80 needs root"
else
  # Directly, not through P: $! must be the server itself, for the SIGTERM.
  "$publish" serve --listen 127.0.0.1:80 --console 127.0.0.1:0 --db "$work/demo.db" >"$work/serve.out" \
    2>"$work/serve.err" &
  server=$!
  for _ in $(seq 100); do
    grep -q '^serving on' "$work/serve.out" || ! kill -0 "$server" 2>/dev/null && break
    sleep 0.1
  done
  if kill -0 "$server" 2>/dev/null && grep -q '^serving on' "$work/serve.out"; then
    export VELMORA_DEMO_FEED_FILE="$work/feed.txt"
    console=$(sed -n 's/^console on //p' "$work/serve.out")
    echo "=== the publisher's console, while the demo runs: http://$console/"
    echo "    sign in as demo with the password $console_password (made for this run)"
  else
    server=
    if grep -q "in use" "$work/serve.err"; then
      export VELMORA_DEMO_NO_FEED="port 80 is in use by another program"
    else
      export VELMORA_DEMO_NO_FEED="no web server on 127.0.0.1:80: $(tr -d '\n' <"$work/serve.err")"
    fi
  fi
fi

# The click hands its address to the desktop's opener, which without a
# desktop session finds no browser and says so in many lines. Then an
# opener of the demo's own comes first on the PATH: the library's call is
# the same, and that opener says in one line what the click opened.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}${BROWSER:-}" ] && command -v xdg-open >/dev/null; then
  "$out/native/tools/demo/velmora_demo" "$@"
else
  mkdir "$work/opener"
  cat >"$work/opener/xdg-open" <<'OPENER'
#!/bin/sh
echo "$(date +%H:%M:%S.%3N) [opener] the click opened $1 (no desktop here to show it in a browser)"
OPENER
  chmod +x "$work/opener/xdg-open"
  PATH="$work/opener:$PATH" "$out/native/tools/demo/velmora_demo" "$@"
fi
if [ -n "$server" ]; then
  stop_server
  echo "=== stats VelmoraDemo (velmora-publish)"
  P stats VelmoraDemo
fi
