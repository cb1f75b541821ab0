#!/usr/bin/env bash
# Runs a command with a PostgreSQL server of its own: a fresh cluster in a
# temporary folder, reachable only by its Unix socket there (no TCP port),
# named to the command in VELMORA_TEST_POSTGRES_URL. The server and folder
# go when the command ends, however it ends.
set -euo pipefail

fail() { echo "with_postgres.sh: $*" >&2; exit 1; }
[ $# -gt 0 ] || fail "usage: with_postgres.sh command [argument...]"

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$bin" ] && [ -x "$bin/postgres" ] ||
  fail "no PostgreSQL server under /usr/lib/postgresql (Debian: apt-get install postgresql, or scripts/install-deps.sh)"
# The server refuses to run as root; it runs as the postgres user.
if [ "$(id -u)" -eq 0 ]; then
  id postgres >/dev/null 2>&1 || fail "no postgres user to run the server as (install Debian's postgresql package)"
  as_server=(runuser -u postgres --)
else
  as_server=()
fi
as_server() { "${as_server[@]}" "$@"; }

dir=$(mktemp -d /tmp/velmora-pg-XXXXXX)
stop() {
  as_server "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap stop EXIT
trap 'exit 130' INT TERM
[ "$(id -u)" -eq 0 ] && chown postgres: "$dir"

# A throwaway cluster: no durability wanted, only speed.
as_server "$bin/initdb" -D "$dir/data" -A trust -U postgres -E UTF8 --locale=C.UTF-8 --no-sync >"$dir/initdb.log" 2>&1 ||
  { cat "$dir/initdb.log" >&2; fail "initdb failed"; }
# The command's tests may stop the server and start it again:
# "$VELMORA_TEST_POSTGRES_SERVER stop", then "... start", or "... restart"
# for both in one. A stop ends the sessions at once, as a restart or an
# administrator does.
pg_ctl=$(printf '%q ' "${as_server[@]}" "$bin/pg_ctl" -D "$dir/data")
options="-c listen_addresses='' -k $dir -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
cat >"$dir/server" <<END
#!/usr/bin/env bash
set -euo pipefail
case "\${1:-}" in
  stop) $pg_ctl -m fast -w stop >/dev/null ;;
  start) $pg_ctl -l $(printf %q "$dir/server.log") -w -t 30 -o $(printf %q "$options") start >/dev/null ;;
  restart) $pg_ctl -l $(printf %q "$dir/server.log") -m fast -w -t 30 -o $(printf %q "$options") restart >/dev/null ;;
  *) echo "usage: \$0 stop|start|restart" >&2; exit 2 ;;
esac
END
chmod +x "$dir/server"
"$dir/server" start || { cat "$dir/server.log" >&2; fail "the server did not start"; }
as_server "$bin/createdb" -h "$dir" -U postgres velmora_test || fail "createdb failed"

export VELMORA_TEST_POSTGRES_URL="postgresql://postgres@/velmora_test?host=$dir"
export VELMORA_TEST_POSTGRES_SERVER="$dir/server"
status=0
"$@" || status=$?
exit "$status"
