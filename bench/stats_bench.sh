#!/usr/bin/env bash
# How long statistics take over many stored events: `velmora-publish stats`
# and the console's statistics page, for windows of 7 and 90 days, on
# databases of 0, 1 million and 10 million events, SQLite and PostgreSQL.
# The events go in by one bulk insert in one transaction, not through serve:
# 16 days of them ending now, a tenth of another application.
# Usage: bench/stats_bench.sh [path/to/velmora-publish]
#   (default build/native/publisher/velmora-publish)
# STATS_BENCH_SIZES sets the event counts (default "0 1000000 10000000"),
# STATS_BENCH_RUNS the runs of each measurement, of which the median is
# shown (default 5). Needs root for the PostgreSQL server of
# tests/publisher/with_postgres.sh, sqlite3 and psql.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
fail() { echo "stats_bench.sh: $*" >&2; exit 1; }

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# sql DB STATEMENTS: run by the database's own client.
sql() {
  if [[ $1 == postgres* ]]; then
    psql -q -v ON_ERROR_STOP=1 -At "$1" -c "$2"
  else
    sqlite3 -bail "$1" "$2"
  fi
}

# fill DB COUNT: COUNT events of 16 days ending now, and, when the schema
# keeps counts by day, their counts as the migration makes them.
fill() {
  local db=$1 count=$2 now span=$((16 * 86400)) rows
  now=$(date +%s)
  [ "$count" -gt 0 ] || return 0
  if [[ $db == postgres* ]]; then
    rows="SELECT CAST(i AS BIGINT) AS i FROM generate_series(0, $count - 1) AS n (i)"
  else
    rows="WITH RECURSIVE n (i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $count - 1) SELECT i FROM n"
  fi
  sql "$db" "BEGIN;
    INSERT INTO events (utc_time, application, hint_id, action)
    SELECT $now - (i * 7919) % $span, CASE WHEN i % 10 = 0 THEN 'Other' ELSE 'Bench' END,
      CASE WHEN i % 20 < 15 THEN 'hint-' || CAST(i % 37 AS TEXT) ELSE '0' END,
      CASE WHEN i % 20 < 15 THEN 'hint' WHEN i % 20 < 19 THEN 'primary' ELSE 'backup' END
    FROM ($rows) AS numbers;
    COMMIT"
  local has_days
  if [[ $db == postgres* ]]; then
    has_days=$(sql "$db" "SELECT COUNT(*) FROM information_schema.tables WHERE table_name = 'event_days'")
  else
    has_days=$(sql "$db" "SELECT COUNT(*) FROM sqlite_master WHERE name = 'event_days'")
  fi
  [ "$has_days" = 1 ] || return 0
  sql "$db" "BEGIN; DELETE FROM event_days;
    INSERT INTO event_days (application, day, action, hint_id, events)
    SELECT application, day, action, hint_id, COUNT(*)
    FROM (SELECT application, utc_time / 86400 - CASE WHEN utc_time % 86400 < 0 THEN 1 ELSE 0 END AS day,
      action, hint_id FROM events) e
    GROUP BY application, day, action, hint_id;
    COMMIT"
}

# median_ms COMMAND...: the median wall time of the runs, in milliseconds.
median_ms() {
  local times=() start end
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    times+=("$(((end - start) / 1000))")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "%.1f", t[int((NR + 1) / 2)] / 1000 }'
}

# measure DB NAME: a line "NAME EVENTS VERB7 VERB90 PAGE7 PAGE90" per size
# to $tmp/results.
measure() {
  local db=$1 name=$2 count
  for count in $sizes; do
    if [[ $db == postgres* ]]; then
      sql "$db" "SET client_min_messages = warning; DROP SCHEMA IF EXISTS public CASCADE; CREATE SCHEMA public"
    else
      rm -f "$db"
    fi
    "$publish" app add Bench --db "$db" >/dev/null
    "$publish" app add Other --db "$db" >/dev/null
    "$publish" hint add Bench --id hint-1 --line1 "Bench hint" --url http://127.0.0.1/bench --db "$db" >/dev/null
    printf '%s\n' "$password" | "$publish" user add bench --db "$db" >/dev/null
    fill "$db" "$count"

    local port log=$tmp/serve.log console cookies=$tmp/cookies verb7 verb90 page7 page90
    port=$(free_port)
    "$publish" serve --listen "127.0.0.1:$port" --console 127.0.0.1:0 --db "$db" --spool "$tmp/spool" >"$log" 2>&1 &
    server_pid=$!
    for _ in $(seq 100); do
      console=$(sed -n 's/^console on //p' "$log")
      [ -n "$console" ] && break
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    [ -n "$console" ] || { cat "$log" >&2; fail "velmora-publish serve did not start its console"; }
    rm -f "$cookies"
    local csrf
    csrf=$(curl -sf -c "$cookies" "http://$console/login" | grep -o 'name="csrf" value="[^"]*"' | head -n 1 |
      sed 's/.*value="//; s/"$//')
    curl -sf -o /dev/null -b "$cookies" -c "$cookies" --data-urlencode "csrf=$csrf" --data-urlencode name=bench \
      --data-urlencode "password=$password" "http://$console/login" || fail "cannot sign in to the console"
    page() { curl -sf -o /dev/null -b "$cookies" "http://$console/stats?name=Bench&days=$1"; }
    curl -sf -b "$cookies" "http://$console/stats?name=Bench&days=7" | grep -q 'Statistics of Bench' ||
      fail "the console's statistics page failed"

    verb7=$(median_ms "$publish" stats Bench --days 7 --db "$db")
    verb90=$(median_ms "$publish" stats Bench --days 90 --db "$db")
    page7=$(median_ms page 7)
    page90=$(median_ms page 90)
    kill "$server_pid" && wait "$server_pid" 2>/dev/null || true
    server_pid=
    echo "$name $count $verb7 $verb90 $page7 $page90" >>"$tmp/results"
  done
}

if [ "${STATS_BENCH_INSIDE:-}" = postgres ]; then
  [ -n "${VELMORA_TEST_POSTGRES_URL:-}" ] || fail "with_postgres.sh gave no VELMORA_TEST_POSTGRES_URL"
  server_pid=
  trap '[ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true' EXIT
  measure "$VELMORA_TEST_POSTGRES_URL" PostgreSQL
  exit 0
fi

publish=$(realpath "${1:-$root/build/native/publisher/velmora-publish}")
[ -x "$publish" ] || fail "no $publish; build it with
  cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build/native --target velmora_publish"
command -v sqlite3 >/dev/null || fail "no sqlite3 (Debian: apt-get install sqlite3)"
command -v psql >/dev/null || fail "no psql (Debian: apt-get install postgresql-client)"
sizes=${STATS_BENCH_SIZES:-0 1000000 10000000}
runs=${STATS_BENCH_RUNS:-5}
# A console password for this run only.
password=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
tmp=$(mktemp -d /tmp/stats-bench-XXXXXX)
chmod 755 "$tmp"  # PostgreSQL's client runs as root, the server as postgres: only the database is shared
server_pid=
finish() {
  [ -z "$server_pid" ] || { kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; }
  rm -rf "$tmp"
}
trap finish EXIT
trap 'exit 130' INT TERM
export publish sizes runs password tmp

measure "$tmp/publish.db" SQLite
STATS_BENCH_INSIDE=postgres "$root/tests/publisher/with_postgres.sh" bash "$0" ||
  echo "stats_bench.sh: the PostgreSQL runs failed" >&2

echo "velmora-publish: $publish"
echo "median of $runs runs, wall milliseconds: the verb as a whole program, the page as curl's whole request"
printf '  %-11s %10s %12s %12s %12s %12s\n' store events "stats 7d" "stats 90d" "page 7d" "page 90d"
while read -r name count verb7 verb90 page7 page90; do
  printf '  %-11s %10s %12s %12s %12s %12s\n' "$name" "$count" "$verb7" "$verb90" "$page7" "$page90"
done <"$tmp/results"
echo "  goal at 10000000 events: under 50 ms, any window"
