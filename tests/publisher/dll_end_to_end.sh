#!/usr/bin/env bash
# The real Velmora.dll under Wine against a running velmora-publish: the DLL
# fetches the publisher's feed from 127.0.0.1:80, shows its hint, and a click
# on it reaches the publisher's stats together with the download.
# Usage: dll_end_to_end.sh PATH/TO/velmora-publish WINDOWS_BUILD_TREE
# Needs root: the library asks port 80 only.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 PATH/TO/velmora-publish WINDOWS_BUILD_TREE" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
publish=$(realpath "$1")
tree=$(realpath "$2")
fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "needs root: the DLL fetches its feed from port 80 only"
[ -x "$publish" ] || fail "no velmora-publish at $publish"
for file in Velmora.dll velmora_publisher_host.exe velmora_shell_recorder.exe; do
  [ -f "$tree/$file" ] || fail "no $file in $tree: build the Windows tree first"
done

work=$(mktemp -d)
server=
finish() {
  if [ -n "$server" ] && kill -0 "$server" 2>/dev/null; then
    kill -TERM "$server"
    wait "$server" || true
  fi
  # No Wine process outlives the run, as after the Windows ctest.
  [ -z "${VELMORA_WINEPREFIX:-}" ] || bash "$root/scripts/wine-stop.sh"
  rm -rf "$work"
}
trap finish EXIT

P() { "$publish" "$@" --db "$work/publish.db"; }
P app add E2E >/dev/null
# No default hints once the feed is in, so the publisher's hint stays current
# for the click; gethints=1 makes the click's own download not due.
P options set E2E url=127.0.0.1/feed cgi=127.0.0.1/report attempts=1 update=1 gethints=1 usedefaults=0 >/dev/null
P hint add E2E --id e2e-hint --line1 "From the publisher" --url http://shop.example/e2e >/dev/null

# Not through P: $! must be the server itself, for the SIGTERM.
"$publish" serve --listen 127.0.0.1:80 --db "$work/publish.db" >"$work/serve.out" 2>"$work/serve.err" &
server=$!
for _ in $(seq 100); do
  [ -s "$work/serve.out" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if ! kill -0 "$server" 2>/dev/null || [ ! -s "$work/serve.out" ]; then
  server=
  fail "velmora-publish serve could not listen on 127.0.0.1:80 (in use by another program?): $(cat "$work/serve.err")"
fi

echo "--- the host under Wine"
export VELMORA_WINEPREFIX="$tree/wineprefix"
status=0
timeout 50 bash "$root/scripts/wine-run.sh" "$tree/velmora_publisher_host.exe" E2E 127.0.0.1/feed \
  127.0.0.1/report "From the publisher" 20 | tee "$work/host.out" || status=$?
[ "$status" -eq 0 ] || fail "the host ended with status $status"
grep -q '^shell opened: http://shop.example/e2e' "$work/host.out" || fail "the click did not open the hint's address"

echo "--- stats"
P stats E2E --format csv | tee "$work/stats.csv"
today=$(date -u +%Y-%m-%d)
expected="day,action,id,count
$today,hint,e2e-hint,1
$today,primary,0,1"
[ "$(sort "$work/stats.csv")" = "$(sort <<<"$expected")" ] ||
  fail "stats are not one primary download and one hint click"
echo "PASS"
