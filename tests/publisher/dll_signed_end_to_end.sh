#!/usr/bin/env bash
# Signed feeds from a real velmora-publish serve --signing-key to the real
# Velmora.dll under Wine: the key made by key generate, written into the
# host's resources as key show prints it; a signed feed applied; one byte
# changed on the way refused and the backup applied; an older signed feed
# replayed after a newer one refused; an unsigned feed refused by a host with
# the key and a signed one applied by a host without. The refusals reach the
# publisher's stats.
# Usage: dll_signed_end_to_end.sh PATH/TO/velmora-publish WINDOWS_BUILD_TREE
# Needs root: the library asks port 80 only. Listens on 127.0.0.1 to .5.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 PATH/TO/velmora-publish WINDOWS_BUILD_TREE" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
publish=$(realpath "$1")
tree=$(realpath "$2")
relay="$root/tests/publisher/feed_relay.py"
fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "needs root: the DLL fetches its feed from port 80 only"
[ -x "$publish" ] || fail "no velmora-publish at $publish"
for file in Velmora.dll velmora_signed_feed_host.exe velmora_key_stamper.exe; do
  [ -f "$tree/$file" ] || fail "no $file in $tree: build the Windows tree first"
done
command -v faketime >/dev/null || fail "needs faketime, for the older feed's time"

work=$(mktemp -d)
background=()
finish() {
  for pid in "${background[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid"
      wait "$pid" || true
    fi
  done
  bash "$root/scripts/wine-stop.sh"
  rm -rf "$work"
}
export VELMORA_WINEPREFIX="$tree/wineprefix"
trap finish EXIT

P() { "$publish" "$@" --db "$work/publish.db"; }

# Until FILE holds TEXT, or fail with WHAT; PID must be alive meanwhile.
wait_for_output() {
  local file=$1 text=$2 pid=$3 what=$4
  for _ in $(seq 300); do
    grep -q "$text" "$file" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  fail "$what: $(cat "$file" "${file%.out}.err" 2>/dev/null)"
}

# serve NAME ADDRESS [OPTION...]: one serve of the database on ADDRESS:80.
serve() {
  local name=$1 address=$2
  shift 2
  "$publish" serve --listen "$address:80" --db "$work/publish.db" --spool "$work/$name.spool" "$@" \
    >"$work/$name.out" 2>"$work/$name.err" &
  background+=($!)
  wait_for_output "$work/$name.out" . $! "velmora-publish serve could not listen on $address:80"
}

# relay NAME MODE ADDRESS ARGUMENT...: feed_relay.py serving on ADDRESS:80.
relay() {
  local name=$1
  shift
  python3 "$relay" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  background+=($!)
  wait_for_output "$work/$name.out" '^listening' $! "the relay $name could not listen on $2:80"
}

# The day's count of reports ACTION with id ID, as the publisher's stats give it.
count_of() {
  P stats E2E --format csv | awk -F, -v action="$1" -v id="$2" '$2 == action && $3 == id { n += $4 } END { print n + 0 }'
}

wait_for_count() {
  local action=$1 id=$2 count=$3
  for _ in $(seq 600); do
    [ "$(count_of "$action" "$id")" -ge "$count" ] && return 0
    sleep 0.1
  done
  fail "no $count reports $action $id reached the publisher: $(P stats E2E --format csv)"
}

# host NAME FLAVOUR ARGUMENT...: one run of the keyed or unkeyed host to its
# end, with the arguments of signed_feed_host.c; its output in NAME.out.
host() {
  local name=$1 flavour=$2 status=0
  shift 2
  echo "--- $name"
  timeout 150 bash "$root/scripts/wine-run.sh" "$work/$flavour/velmora_signed_feed_host.exe" E2E "$@" \
    >"$work/$name.out" 2>"$work/$name.err" || status=$?
  tr -d '\r' <"$work/$name.out"
  [ "$status" -eq 0 ] || fail "$name: the host ended with status $status: $(cat "$work/$name.err")"
}

# refusing_host NAME ACTION ID COUNT ARGUMENT...: a run of the keyed host
# that applies nothing; it is stopped once the publisher counts COUNT
# reports ACTION ID.
refusing_host() {
  local name=$1 action=$2 id=$3 count=$4 status=0
  shift 4
  echo "--- $name"
  timeout 150 bash "$root/scripts/wine-run.sh" "$work/keyed/velmora_signed_feed_host.exe" E2E "$@" \
    >"$work/$name.out" 2>"$work/$name.err" &
  local pid=$!
  background+=($pid)
  wait_for_count "$action" "$id" "$count"
  touch "$work/keyed/stop.txt"
  wait "$pid" || status=$?
  tr -d '\r' <"$work/$name.out"
  [ "$status" -eq 0 ] || fail "$name: the host ended with status $status: $(cat "$work/$name.err")"
}

shown() { grep -q "^shown: \"$2\"" "$work/$1.out"; }
signed_time_of() { sed -n '1s|^// velmora-signature 1 \([0-9]*\) .*|\1|p' <(sed '1,/^\r*$/d' "$1"); }
# The host's output has Windows line ends.
stored_time() { tr -d '\r' <"$work/$1.out" | sed -n 's/^last_signed_time: //p'; }

echo "--- the key"
P key generate --key "$work/signing.key" >"$work/keys.txt"
[ "$(P key show --key "$work/signing.key")" = "$(cat "$work/keys.txt")" ] || fail "key show differs from key generate"
bash "$root/scripts/wine-start.sh"
for flavour in keyed unkeyed; do
  mkdir "$work/$flavour"
  cp "$tree/Velmora.dll" "$tree/velmora_signed_feed_host.exe" "$work/$flavour/"
done
cp "$work/keys.txt" "$work/keyed/"
# Relative names: the stamper runs in the host's folder, under Wine's paths.
(cd "$work/keyed" && bash "$root/scripts/wine-run.sh" "$tree/velmora_key_stamper.exe" \
  velmora_signed_feed_host.exe keys.txt) || fail "the key could not be written into the host"

# The first version an hour back, so the next one is signed at a later time
# whatever the speed of the run.
faketime -f -1h "$publish" app add E2E --db "$work/publish.db" >/dev/null
faketime -f -1h "$publish" options set E2E url=127.0.0.1/feed cgi=127.0.0.1/report attempts=1 update=1 gethints=1 \
  usedefaults=0 --db "$work/publish.db" >/dev/null
faketime -f -1h "$publish" hint add E2E --id signed-first --line1 "First signed" --url http://shop.example/first \
  --db "$work/publish.db" >/dev/null

serve signed 127.0.0.1 --signing-key "$work/signing.key"
serve backup 127.0.0.2 --signing-key "$work/signing.key"
serve unsigned 127.0.0.4
python3 "$relay" fetch 127.0.0.1 "/feed?app=E2E" "$work/older.txt"
older_time=$(signed_time_of "$work/older.txt")
[ -n "$older_time" ] || fail "serve --signing-key answered no signed feed: $(cat "$work/older.txt")"

host signed_applied keyed 127.0.0.1/feed - 127.0.0.1/report "First signed"
[ "$(stored_time signed_applied)" = "$older_time" ] || fail "the host did not store the feed's signing time"

host unkeyed_applies unkeyed 127.0.0.1/feed - 127.0.0.1/report "First signed"
[ "$(stored_time unkeyed_applies)" = none ] || fail "a host without a key stored a signing time"

refusing_host unsigned_refused unverified unsigned 1 127.0.0.4/feed - 127.0.0.1/report -
! shown unsigned_refused "First signed" || fail "a host with a key applied an unsigned feed"
[ "$(stored_time unsigned_refused)" = none ] || fail "an unsigned feed left a signing time"

relay tamper tamper 127.0.0.3 127.0.0.1 "First signed"
host tampered_backup keyed 127.0.0.3/feed 127.0.0.2/feed 127.0.0.1/report "First signed"
[ "$(grep -c '^answered' "$work/tamper.out")" -eq 1 ] || fail "the relay changed no answer: $(cat "$work/tamper.out")"
! shown tampered_backup "xirst signed" || fail "a host with a key applied a changed feed"
wait_for_count unverified badsignature 1
wait_for_count backup 0 1

echo "--- a newer version"
# A new text for the same hint: the older feed, replayed, would show the old one.
P hint update E2E --id signed-first --line1 "First signed, newer" >/dev/null
# The next download goes where the replay waits.
P options set E2E url=127.0.0.5/feed >/dev/null
for _ in $(seq 300); do
  python3 "$relay" fetch 127.0.0.1 "/feed?app=E2E" "$work/newer.txt"
  grep -q "First signed, newer" "$work/newer.txt" && break
  sleep 0.1
done
grep -q "First signed, newer" "$work/newer.txt" || fail "serve did not take up the newer version"
newer_time=$(signed_time_of "$work/newer.txt")
[ "$newer_time" -gt "$older_time" ] || fail "the newer feed is signed at $newer_time, not after $older_time"

host newer_applied keyed 127.0.0.1/feed - 127.0.0.1/report "First signed, newer"
[ "$(stored_time newer_applied)" = "$newer_time" ] || fail "the host did not store the newer feed's signing time"

relay replay replay 127.0.0.5 "$work/older.txt"
refusing_host older_replayed unverified replayed 1 127.0.0.5/feed - 127.0.0.1/report - --keep
[ "$(grep -c '^answered' "$work/replay.out")" -eq 1 ] || fail "the replay was not fetched: $(cat "$work/replay.out")"
! shown older_replayed "First signed" || fail "a replayed older feed brought its hint back"
[ "$(stored_time older_replayed)" = "$newer_time" ] || fail "a replayed older feed changed the stored signing time"

echo "--- stats"
wait_for_count primary 0 6
P stats E2E --format csv | tee "$work/stats.csv"
today=$(date -u +%Y-%m-%d)
expected="day,action,id,count
$today,backup,0,1
$today,primary,0,6
$today,unverified,badsignature,1
$today,unverified,replayed,1
$today,unverified,unsigned,1"
[ "$(sort "$work/stats.csv")" = "$(sort <<<"$expected")" ] ||
  fail "stats are not six primary downloads, one backup and the three refusals"
echo "PASS"
