#!/usr/bin/env bash
# velmora-publish serve beside a static nginx answer, in one run:
#   feeds per second, reports per second with SQLite and PostgreSQL (every
#   answered report must be stored), and a kill -9 mid-flood with restart.
# Usage: bench/publisher_bench.sh [path/to/velmora-publish]
#   (default build/native/publisher/velmora-publish; build it with
#    cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release &&
#    cmake --build build/native --target velmora_publish)
# BENCH_SECONDS sets each measurement's length (default 5); BENCH_PAIRS the
# number of alternating velmora/nginx pairs of feed runs at each level, by both
# load generators, the medians shown (default 1); BENCH_FEEDS_ONLY=1 stops
# after the feeds; BENCH_SIGNED=1 serves (and gives nginx) feeds signed with a
# key made for the run.
# Needs root for apt-get (nginx is installed only when missing) and for the
# PostgreSQL server of tests/publisher/with_postgres.sh.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
fail() { echo "publisher_bench.sh: $*" >&2; exit 1; }

# --- the measurements, shared by this run and the one inside with_postgres.sh

# A loopback port nobody holds now.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# start_server DB PORT LOG: the publisher in the background, in $server_pid
# once it says it serves; its spool beside the log.
start_server() {
  "$publish" serve --listen "127.0.0.1:$2" --db "$1" --spool "$3.spool" --report-rate 0 --report-burst 0 \
    ${signing_key:+--signing-key "$signing_key"} >"$3" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    grep -q '^serving on' "$3" && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$3" >&2
  fail "velmora-publish serve did not start"
}

stop_server() {
  [ -n "${server_pid:-}" ] || return 0
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=
}

# load PORT TARGET CLIENTS [STATUS_LINE]: "answered per_second failed other".
load() {
  "$load_bin" "$1" "$2" "$3" "$seconds" "${4:-HTTP/1.0 200}" |
    sed -E 's/.*answered=([0-9]+) other=([0-9]+) failed=([0-9]+).*per_second=([0-9]+).*/\1 \4 \3 \2/'
}

# CPU time that serve (all its threads) has used so far, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$server_pid/stat"; }

# per_request TICKS_BEFORE TICKS_AFTER ANSWERED: serve's CPU per answered
# request in microseconds, which the machine's other load barely moves.
per_request() { awk -v a="$1" -v b="$2" -v n="$3" -v hz="$(getconf CLK_TCK)" \
  'BEGIN { if (n > 0) printf "%.0f", (b - a) * 1e6 / hz / n; else print "-" }'; }

# Reports of Bench's hint "bench" the database holds, by stats --format csv.
stored() {
  "$publish" stats Bench --format csv --db "$1" | awk -F, 'NR > 1 && $2 == "hint" && $3 == "bench" { n += $4 } END { print n + 0 }'
}

setup_database() {
  "$publish" app add Bench --db "$1" >/dev/null
  "$publish" hint add Bench --id bench --line1 "Bench hint" --url http://127.0.0.1/bench --db "$1" >/dev/null
}

report_target='/report?id=bench&app=Bench&action=hint'

# report_runs DB NAME: appends "NAME CLIENTS PER_SECOND ANSWERED STORED" lines
# to $tmp/reports, then the kill -9 run to $tmp/reliability.
report_runs() {
  local db=$1 name=$2 port log="$tmp/serve-$2.log"
  setup_database "$db"
  port=$(free_port)
  start_server "$db" "$port" "$log"
  for clients in $levels; do
    local before after answered per_second failed other ticks
    before=$(stored "$db")
    ticks=$(cpu_ticks)
    read -r answered per_second failed other < <(load "$port" "$report_target" "$clients")
    ticks="$(per_request "$ticks" "$(cpu_ticks)" "$answered")"
    after=$(stored "$db")
    echo "$name $clients $per_second $answered $((after - before)) $failed $other $ticks" >>"$tmp/reports"
  done
  stop_server

  # kill -9 a third into the flood, restart at two thirds, the flood going
  # on throughout.
  local before
  before=$(stored "$db")
  start_server "$db" "$port" "$log"
  "$load_bin" "$port" "$report_target" 64 "$((seconds * 3))" >"$tmp/kill-load.txt" &
  local load_pid=$!
  sleep "$seconds"
  kill -9 "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  sleep "$seconds"
  start_server "$db" "$port" "$log"
  wait "$load_pid"
  stop_server
  local answered failed
  answered=$(sed -E 's/.*answered=([0-9]+).*/\1/' "$tmp/kill-load.txt")
  failed=$(sed -E 's/.*failed=([0-9]+).*/\1/' "$tmp/kill-load.txt")
  echo "$name $answered $(($(stored "$db") - before)) $failed" >>"$tmp/reliability"
}

if [ "${PUBLISHER_BENCH_INSIDE:-}" = postgres ]; then
  [ -n "${VELMORA_TEST_POSTGRES_URL:-}" ] || fail "with_postgres.sh gave no VELMORA_TEST_POSTGRES_URL"
  report_runs "$VELMORA_TEST_POSTGRES_URL" PostgreSQL
  exit 0
fi

# --- the whole run

publish=$(realpath "${1:-$root/build/native/publisher/velmora-publish}")
[ -x "$publish" ] || fail "no $publish; build it with
  cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build/native --target velmora_publish"
seconds=${BENCH_SECONDS:-5}
levels="1 16 64"
[ "$(id -u)" -eq 0 ] || fail "run as root: apt-get, the nginx service and the PostgreSQL server need it"

if ! { command -v nginx >/dev/null || [ -x /usr/sbin/nginx ]; } || ! command -v ab >/dev/null; then
  apt-get install -y nginx apache2-utils || { apt-get update && apt-get install -y nginx apache2-utils; } ||
    fail "cannot install nginx and ab"
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
# The package's own service would hold port 80, which the demo needs.
if command -v systemctl >/dev/null && [ -d /run/systemd/system ]; then
  systemctl stop nginx >/dev/null 2>&1 || true
  systemctl disable nginx >/dev/null 2>&1 || true
else
  service nginx stop >/dev/null 2>&1 || true
  update-rc.d nginx disable >/dev/null 2>&1 || true
fi

tmp=$(mktemp -d /tmp/publisher-bench-XXXXXX)
server_pid= nginx_pid=
finish() {
  stop_server
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap finish EXIT
trap 'exit 130' INT TERM
chmod 755 "$tmp"  # nginx's workers run as nobody

load_bin=$tmp/publisher_load
c++ -O2 -std=c++17 -pthread "$here/publisher_load.cpp" -o "$load_bin" || fail "cannot build bench/publisher_load.cpp"
signing_key=
if [ "${BENCH_SIGNED:-}" = 1 ]; then
  signing_key=$tmp/signing.key
  "$publish" key generate --key "$signing_key" >/dev/null 2>&1 || fail "cannot make a signing key"
fi
export publish seconds levels load_bin tmp signing_key

# nginx of our own: the feed text as a static file, a fixed 200 for /report.
db=$tmp/publish.db
setup_database "$db"
mkdir -p "$tmp/www" "$tmp/nginx"
"$publish" feed show Bench --db "$db" ${signing_key:+--signing-key "$signing_key"} >"$tmp/www/feed.txt"
chmod -R a+rX "$tmp/www"
nginx_port=$(free_port)
cat >"$tmp/nginx/nginx.conf" <<EOF
worker_processes auto;
daemon off;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $tmp/nginx/body;
  proxy_temp_path $tmp/nginx/proxy;
  fastcgi_temp_path $tmp/nginx/fastcgi;
  uwsgi_temp_path $tmp/nginx/uwsgi;
  scgi_temp_path $tmp/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    location = /feed { default_type text/plain; alias $tmp/www/feed.txt; }
    location = /report { return 200 ""; }
  }
}
EOF
"$nginx_bin" -e "$tmp/nginx/error.log" -p "$tmp/nginx" -c "$tmp/nginx/nginx.conf" &
nginx_pid=$!
for _ in $(seq 50); do
  curl -sf "http://127.0.0.1:$nginx_port/report" >/dev/null && break
  sleep 0.1
done
curl -sf "http://127.0.0.1:$nginx_port/feed" | cmp -s - "$tmp/www/feed.txt" || fail "own nginx does not serve the feed"

echo "velmora-publish: $publish"
echo "nginx: $("$nginx_bin" -v 2>&1 | sed 's/.*: //'), own instance on 127.0.0.1:$nginx_port"
echo "each measurement ${seconds} s; a new HTTP/1.0 connection per request, the library's request bytes"
echo "reports with --report-rate 0 --report-burst 0 (the rate limit off)"
[ -z "$signing_key" ] || echo "feeds signed: serve --signing-key"
echo "cpu us/req: the CPU time of serve's own threads per answered request (not nginx's, nor PostgreSQL's)"
echo

# ab_load PORT CLIENTS: "answered per_second" by ab, a new HTTP/1.0
# connection per request with ab's own request bytes.
ab_load() {
  ab -q -n 100000000 -t "$seconds" -c "$2" "http://127.0.0.1:$1/feed?app=Bench" 2>/dev/null |
    awk '/^Complete requests:/ { n = $3 } /^Non-2xx responses:/ { bad = $3 } /^Requests per second:/ { r = $4 }
         END { printf "%d %.0f\n", n - bad, r }'
}

# median: of the numbers on stdin, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2];
  else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Feeds: pairs alternating with nginx, by each generator.
pairs=${BENCH_PAIRS:-1}
port=$(free_port)
start_server "$db" "$port" "$tmp/serve-feed.log"
for clients in $levels; do
  for _ in $(seq "$pairs"); do
    ticks=$(cpu_ticks)
    read -r answered ours _ _ < <(load "$port" '/feed?app=Bench' "$clients")
    ticks="$(per_request "$ticks" "$(cpu_ticks)" "$answered")"
    read -r _ theirs _ _ < <(load "$nginx_port" '/feed?app=Bench' "$clients" 'HTTP/1.1 200')
    echo "load $clients $ours $theirs $ticks" >>"$tmp/feeds"
    ticks=$(cpu_ticks)
    read -r answered ours < <(ab_load "$port" "$clients")
    ticks="$(per_request "$ticks" "$(cpu_ticks)" "$answered")"
    read -r _ theirs < <(ab_load "$nginx_port" "$clients")
    echo "ab $clients $ours $theirs $ticks" >>"$tmp/feeds"
  done
done
stop_server

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

echo "Feeds per second (GET /feed?app=Bench, $(wc -c <"$tmp/www/feed.txt") bytes), medians of $pairs pair(s)"
echo "  load: bench/publisher_load.cpp, the library's request bytes; ab: ab's own"
printf '  %-10s %-8s %14s %14s %8s %12s\n' generator clients velmora nginx ratio "cpu us/req"
for generator in load ab; do
  for clients in $levels; do
    rows=$(awk -v g="$generator" -v c="$clients" '$1 == g && $2 == c' "$tmp/feeds")
    ours=$(awk '{ print $3 }' <<<"$rows" | median)
    theirs=$(awk '{ print $4 }' <<<"$rows" | median)
    ratios=$(awk '{ if ($4 > 0) printf "%.2f\n", $3 / $4 }' <<<"$rows" | median)
    cpu=$(awk '{ print $5 }' <<<"$rows" | median)
    printf '  %-10s %-8s %14s %14s %8s %12s\n' "$generator" "$clients" "$ours" "$theirs" "$ratios" "$cpu"
  done
done
echo "  ratio: the median of the pairs' ratios; goal: >= 1.00 at every level"
echo "  each pair: $(awk '$1 == "load" || $1 == "ab" { printf "%s c=%s %.2f; ", $1, $2, ($4 > 0 ? $3 / $4 : 0) }' \
  "$tmp/feeds")"
echo
[ "${BENCH_FEEDS_ONLY:-}" = 1 ] && exit 0

# Reports: nginx's fixed answer, then SQLite, then PostgreSQL.
for clients in $levels; do
  read -r _ theirs _ _ < <(load "$nginx_port" "$report_target" "$clients" 'HTTP/1.1 200')
  echo "$clients $theirs" >>"$tmp/nginx-reports"
done
rm -f "$db"
report_runs "$db" SQLite
PUBLISHER_BENCH_INSIDE=postgres "$root/tests/publisher/with_postgres.sh" bash "$0" ||
  echo "publisher_bench.sh: the PostgreSQL runs failed" >&2

echo "Reports per second (GET $report_target), rate limit off"
printf '  %-8s %-11s %12s %12s %8s %10s %10s %8s %12s\n' clients store velmora nginx ratio answered stored equal \
  "cpu us/req"
while read -r clients theirs; do
  for name in SQLite PostgreSQL; do
    line=$(awk -v n="$name" -v c="$clients" '$1 == n && $2 == c' "$tmp/reports" 2>/dev/null || true)
    if [ -z "$line" ]; then
      printf '  %-8s %-11s %12s\n' "$clients" "$name" failed
      continue
    fi
    read -r _ _ ours answered stored_count _ _ cpu <<<"$line"
    printf '  %-8s %-11s %12s %12s %8s %10s %10s %8s %12s\n' "$clients" "$name" "$ours" "$theirs" \
      "$(ratio "$ours" "$theirs")" "$answered" "$stored_count" \
      "$([ "$answered" = "$stored_count" ] && echo yes || echo NO)" "$cpu"
  done
done <"$tmp/nginx-reports"
echo "  goal at 64 clients: SQLite ratio >= 0.30"
echo

echo "kill -9 during a 64-client report flood of $((seconds * 3)) s (killed at ${seconds} s, restarted at $((seconds * 2)) s)"
printf '  %-11s %10s %10s %16s %10s %16s\n' store answered stored stored-answered "none lost" "refused (down)"
while read -r name answered stored_count failed; do
  printf '  %-11s %10s %10s %16s %10s %16s\n' "$name" "$answered" "$stored_count" "$((stored_count - answered))" \
    "$([ "$stored_count" -ge "$answered" ] && echo yes || echo NO)" "$failed"
done <"$tmp/reliability"
echo "  stored-answered > 0: committed, but the kill took the answer before it was sent (at most"
echo "  one a client); < 0 would be an answered report lost"
