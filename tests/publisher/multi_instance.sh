#!/usr/bin/env bash
# Three serves on one PostgreSQL database behind nginx, all on loopback, under
# a flood of reports (each with an id of its own) and feed requests through
# nginx: one serve killed with kill -9, the database restarted, and a verb's
# change that every living serve must serve. At the end every report answered
# 200 must be stored exactly once, and no feed request may have failed.
# Usage: tests/publisher/multi_instance.sh path/to/velmora-publish
# Exits 77 (skipped) when nginx, python3 or a PostgreSQL server is missing;
# scripts/install-deps.sh installs them.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "multi_instance.sh: $*" >&2; exit 1; }
skip() { echo "multi_instance.sh: skipped: $*" >&2; exit 77; }
# A cap far beyond what a loaded machine needs: only a stuck run reaches it.
cap=120
# How soon the serves show a verb's change is printed as measured; this cap
# fails only a run whose serves never show it.
change_cap=10

if [ "${MULTI_INSTANCE_INSIDE:-}" != postgres ]; then
  [ $# -eq 1 ] || fail "usage: multi_instance.sh path/to/velmora-publish"
  [ -x "$1" ] || fail "no program $1"
  command -v python3 >/dev/null || skip "no python3 (Debian: apt-get install python3, or scripts/install-deps.sh)"
  command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] ||
    skip "no nginx (Debian: apt-get install nginx, or scripts/install-deps.sh)"
  ls /usr/lib/postgresql/*/bin/postgres >/dev/null 2>&1 ||
    skip "no PostgreSQL server (Debian: apt-get install postgresql, or scripts/install-deps.sh)"
  MULTI_INSTANCE_INSIDE=postgres exec "$here/with_postgres.sh" bash "$0" "$(realpath "$1")"
fi

publish=$1
db=$VELMORA_TEST_POSTGRES_URL
client=(python3 "$here/multi_instance_client.py")
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

tmp=$(mktemp -d /tmp/velmora-multi-XXXXXX)
serve_pids=() nginx_pid= load_pid=
# nginx's master ends its workers on TERM, not when killed.
finish() {
  local pid
  for pid in $load_pid "${serve_pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  [ -z "$nginx_pid" ] || kill -TERM "$nginx_pid" 2>/dev/null || true
  for pid in $load_pid "${serve_pids[@]}" $nginx_pid; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap finish EXIT
trap 'exit 130' INT TERM
chmod 755 "$tmp"  # nginx's workers may run as another user

# The logs' ends, for a failed run.
show_logs() {
  local log
  for log in "$tmp"/serve*.log "$tmp/nginx/error.log"; do
    [ -f "$log" ] && { echo "--- $log"; tail -n 20 "$log"; } >&2
  done
  return 0
}
failed() { show_logs; fail "$@"; }

"$publish" app add Multi --db "$db" >/dev/null
"$publish" options set Multi url=127.0.0.1/feed cgi=127.0.0.1/report gethints=1 --db "$db" >/dev/null
"$publish" hint add Multi --id first --line1 "First hint" --url http://127.0.0.1/first --db "$db" >/dev/null

# start_serve N: a serve on a free loopback port with a spool of its own;
# its pid in serve_pids[N], its port in ports[N]. The flood is one client
# behind nginx, so the rate limit is off.
ports=()
start_serve() {
  local n=$1 log="$tmp/serve$1.log" port
  "$publish" serve --listen 127.0.0.1:0 --db "$db" --spool "$tmp/serve$n.spool" --trusted-proxy 127.0.0.1 \
    --report-rate 0 --report-burst 0 >"$log" 2>&1 &
  serve_pids[n]=$!
  for _ in $(seq $((cap * 10))); do
    port=$(sed -n 's/^serving on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log")
    [ -n "$port" ] && { ports[n]=$port; return 0; }
    kill -0 "${serve_pids[n]}" 2>/dev/null || break
    sleep 0.1
  done
  failed "serve $n did not start"
}
for n in 0 1 2; do start_serve "$n"; done

# nginx of the test's own, with the serves as its upstream.
nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$tmp/nginx"
cat >"$tmp/nginx/nginx.conf" <<EOF
worker_processes 2;
daemon off;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $tmp/nginx/body;
  proxy_temp_path $tmp/nginx/proxy;
  fastcgi_temp_path $tmp/nginx/fastcgi;
  uwsgi_temp_path $tmp/nginx/uwsgi;
  scgi_temp_path $tmp/nginx/scgi;
  upstream publishers {
    server 127.0.0.1:${ports[0]} max_fails=1 fail_timeout=5s max_conns=128;
    server 127.0.0.1:${ports[1]} max_fails=1 fail_timeout=5s max_conns=128;
    server 127.0.0.1:${ports[2]} max_fails=1 fail_timeout=5s max_conns=128;
  }
  server {
    listen 127.0.0.1:$nginx_port;
    location / {
      proxy_pass http://publishers;
      proxy_next_upstream error timeout http_502 http_503;
      proxy_connect_timeout 2s;
      proxy_set_header X-Forwarded-For \$proxy_add_x_forwarded_for;
      proxy_set_header X-Request-Id \$request_id;
    }
  }
}
EOF
"$nginx_bin" -e "$tmp/nginx/error.log" -p "$tmp/nginx" -c "$tmp/nginx/nginx.conf" &
nginx_pid=$!
nginx_up=
for _ in $(seq $((cap * 10))); do
  [ "$("${client[@]}" get "$nginx_port" /feed?app=Multi)" = 200 ] && { nginx_up=yes; break; }
  kill -0 "$nginx_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$nginx_up" ] || failed "nginx did not serve the feed"

# The flood, all through nginx, from here to the end.
mkdir "$tmp/load"
"${client[@]}" load "$nginx_port" Multi "$tmp/load" &
load_pid=$!
progress() {
  python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$tmp/load/progress" "$1"
}
# more_answered N: waits for N more reports answered 200 and N/4 more feeds.
more_answered() {
  local reports feeds
  reports=$(progress reports_ok 2>/dev/null || echo 0)
  feeds=$(progress feeds 2>/dev/null || echo 0)
  "${client[@]}" until "$tmp/load" "reports_ok=$((reports + $1))" "feeds=$((feeds + $1 / 4))" --cap "$cap" ||
    failed "the flood stalled"
}
more_answered 500

# One serve killed: nginx takes the others.
kill -9 "${serve_pids[0]}"
wait "${serve_pids[0]}" 2>/dev/null || true
unset 'serve_pids[0]'
more_answered 1000

# change LABEL: a hint added by a verb, the seconds until each living serve
# serves it (asked directly, not through nginx), appended to $tmp/changes.
change() {
  local id=$1 seconds
  seconds=$("${client[@]}" change Multi "Hint $id" "${ports[1]},${ports[2]}" --cap "$change_cap" -- \
    "$publish" hint add Multi --id "$id" --line1 "Hint $id" --url "http://127.0.0.1/$id" --db "$db") ||
    failed "the living serves did not serve the change $id"
  echo "$id $seconds" >>"$tmp/changes"
}
change before-restart

# The database restarted under the flood: reports go to the spools, feeds
# stay served.
before_restart=$(progress reports_ok)
"$VELMORA_TEST_POSTGRES_SERVER" restart || failed "the PostgreSQL server did not restart"
during_restart=$(($(progress reports_ok) - before_restart))
more_answered 1000
change after-restart
more_answered 500

kill -TERM "$load_pid"
wait "$load_pid" || failed "the load generator failed"
load_pid=

# Every answered report stored: the spools empty into the database by
# themselves once it is back.
stored_ids() {
  "$publish" stats Multi --format csv --db "$db" |
    awk -F, 'NR > 1 && $2 == "hint" && $3 ~ /^m[0-9]+-[0-9]+$/ { n[$3] += $4 } END { for (i in n) print i, n[i] }' |
    sort >"$tmp/stored"
}
sort "$tmp/load/answered" >"$tmp/answered"
answered=$(wc -l <"$tmp/answered")
for _ in $(seq $((cap * 5))); do
  stored_ids
  [ "$(join "$tmp/answered" "$tmp/stored" | wc -l)" -eq "$answered" ] && break
  sleep 0.2
done
for n in 1 2; do
  kill -TERM "${serve_pids[n]}"
  wait "${serve_pids[n]}" || failed "serve $n did not stop cleanly"
done
serve_pids=()
stored_ids

answered_stored=$(join "$tmp/answered" "$tmp/stored" | wc -l)
duplicates=$(awk '$2 != 1' "$tmp/stored" | wc -l)
unanswered_stored=$(($(wc -l <"$tmp/stored") - answered_stored))
read -r reports_other feeds feeds_failed < <(python3 -c '
import json, sys
counts = json.load(open(sys.argv[1]))["counts"]
print(counts["reports_other"], counts["feeds"], counts["feeds_failed"])' "$tmp/load/result")
statuses=$(python3 -c '
import json, sys
result = json.load(open(sys.argv[1]))
print("reports " + ",".join("%s:%s" % item for item in sorted(result["report_statuses"].items())) +
      " feeds " + ",".join("%s:%s" % item for item in sorted(result["feed_statuses"].items())))' "$tmp/load/result")
outages=$(grep -l "database unavailable" "$tmp"/serve[12].log | wc -l || true)
# Each time nginx found a serve gone and passed the request on.
moved_on=$(grep -c "while connecting to upstream\|upstream prematurely closed\|while reading response header" \
  "$tmp/nginx/error.log" || true)
changes=$(awk '{ printf "%s%s %s s, %s s", sep, $1, $2, $3; sep = "; " }' "$tmp/changes")

echo "multi_instance: reports answered=$answered stored=$answered_stored duplicates=$duplicates" \
  "stored-unanswered=$unanswered_stored not-200=$reports_other; feeds=$feeds failed=$feeds_failed;" \
  "change seen by both living serves after: $changes; nginx moved on=$moved_on;" \
  "serves that saw the outage=$outages/2, reports answered while it restarted=$during_restart ($statuses)"

[ "$answered_stored" -eq "$answered" ] || failed "$((answered - answered_stored)) answered reports were not stored"
[ "$duplicates" -eq 0 ] || failed "$duplicates reports were stored more than once"
[ "$feeds_failed" -eq 0 ] || failed "$feeds_failed feed requests failed"
[ "$answered" -gt 0 ] || failed "no report was answered"
