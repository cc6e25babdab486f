#!/usr/bin/env bash
# A private PostgreSQL cluster for the tests and the benchmarks, reached only through a Unix
# socket in its folder (no TCP port), owned by a role "kvnt" that needs no password:
#   postgres-cluster.sh start DIR [--durable]   creates and starts it (a running one is kept)
#   postgres-cluster.sh stop DIR                stops it at once and removes DIR
# Without --durable it skips flushing to disk, which the tests never need. PostgreSQL refuses
# to run as root: as root the cluster belongs to the user "postgres" of Debian's package.
set -euo pipefail
command=${1:?start or stop}
dir=${2:?the cluster folder}
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$bindir/pg_ctl" ] || { echo "postgres-cluster.sh: no PostgreSQL server installed (scripts/deps.sh)" >&2; exit 1; }

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case $command in
start)
  if [ -f "$dir/data/PG_VERSION" ] && as_owner "$bindir/pg_ctl" -D "$dir/data" status >/dev/null 2>&1; then
    exit 0
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  [ "$(id -u)" -ne 0 ] || chown postgres: "$dir"
  as_owner "$bindir/initdb" -D "$dir/data" -U kvnt -A trust -E UTF8 --locale=C --no-sync >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; exit 1; }
  settings="-c listen_addresses= -k $dir -c max_connections=300"
  [ "${3:-}" = "--durable" ] || settings="$settings -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
  as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 -o "$settings" start >/dev/null ||
    { cat "$dir/server.log" >&2; exit 1; }
  ;;
stop)
  if [ -f "$dir/data/PG_VERSION" ]; then
    as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  ;;
*)
  echo "usage: postgres-cluster.sh start|stop DIR [--durable]" >&2
  exit 2
  ;;
esac
