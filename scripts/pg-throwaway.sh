#!/usr/bin/env bash
# A throwaway PostgreSQL server for tests and for trying the back-end on several instances.
#
#   scripts/pg-throwaway.sh start [DIR] [--owner PID]   prints the database address on stdout
#   scripts/pg-throwaway.sh restart DIR                 fast restart on the same port
#   scripts/pg-throwaway.sh stop DIR                    stops the server and removes DIR
#
# The cluster lives in DIR (default: a new folder under $TMPDIR), listens on a free loopback port
# only, with a random password for the user "pomzee" and a database "pomzee". initdb refuses to run
# as root, so as root the server runs as the "postgres" user the Debian package creates (or as
# "nobody"). With --owner, a later start stops this cluster once that process has gone (a test
# that crashed before stopping its server).
# Exit status 3: no PostgreSQL server binaries on this machine (install postgresql).
# Durability is traded for speed (fsync off): never use this for data that matters.
set -euo pipefail

die() { echo "pg-throwaway: $1" >&2; exit "${2:-1}"; }

find_bindir() {
  if [ -n "${POMZEE_PG_BINDIR:-}" ] && [ -x "$POMZEE_PG_BINDIR/initdb" ]; then echo "$POMZEE_PG_BINDIR"; return; fi
  local dir
  # Debian keeps the server programs out of PATH, one folder per major version; take the newest.
  for dir in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -t/ -k4 -n -r); do
    if [ -x "$dir/initdb" ] && [ -x "$dir/pg_ctl" ]; then echo "$dir"; return; fi
  done
  if command -v initdb >/dev/null 2>&1 && command -v pg_ctl >/dev/null 2>&1; then
    dirname "$(command -v initdb)"; return
  fi
  return 1
}

server_user() {
  if [ "$(id -u)" -ne 0 ]; then return; fi
  if id postgres >/dev/null 2>&1; then echo postgres; else echo nobody; fi
}

# Runs a command as the cluster's user (as ourselves when not root).
as_user() {
  local user="$1"; shift
  if [ -z "$user" ]; then "$@"; else runuser -u "$user" -- "$@"; fi
}

# Stops a cluster and removes its folder. The folder may vanish while this runs (its own process
# stopping it at the same moment): that is not a failure.
stop_cluster() {
  local dir="$1"
  local bindir user
  bindir="$(cat "$dir/bindir" 2>/dev/null)" || return 0
  user="$(cat "$dir/user" 2>/dev/null || true)"
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_user "$user" "$bindir/pg_ctl" -D "$dir/data" -m immediate -w -t 20 stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir" 2>/dev/null || true
}

# True while the process exists (also when it belongs to another user, which kill -0 cannot tell).
process_alive() {
  kill -0 "$1" 2>/dev/null || [ -d "/proc/$1" ]
}

# Stops the clusters whose owner has gone. Other starts sweep at the same time and clusters of live
# tests come and go under us: a folder that vanishes is skipped, and of several sweepers only the
# one that claims an orphan first (an atomic rename out of the pattern) stops it.
sweep_orphans() {
  local base="$1" owner candidate claimed
  for candidate in "$base"/pomzee-pg.*; do
    owner="$(cat "$candidate/owner" 2>/dev/null)" || continue
    [[ "$owner" =~ ^[0-9]+$ ]] || continue
    process_alive "$owner" && continue
    claimed="$base/.pomzee-pg-sweep.$$.${candidate##*/}"
    mv "$candidate" "$claimed" 2>/dev/null || continue
    stop_cluster "$claimed"
  done
}

start_cluster() {
  local dir="" owner=""
  while [ $# -gt 0 ]; do
    case "$1" in
      --owner) owner="${2:-}"; shift 2 ;;
      *) dir="$1"; shift ;;
    esac
  done
  local bindir
  bindir="$(find_bindir)" || die "no PostgreSQL server binaries (initdb, pg_ctl) found; install the postgresql package" 3
  local base="${TMPDIR:-/tmp}"
  sweep_orphans "$base"
  # A folder left by an earlier cluster of the same name (a crashed run whose process id came back)
  # is cleared first.
  if [ -n "$dir" ] && [ -f "$dir/bindir" ]; then stop_cluster "$dir"; fi
  if [ -z "$dir" ]; then dir="$(mktemp -d "$base/pomzee-pg.XXXXXX")"; else mkdir -p "$dir"; fi
  dir="$(cd "$dir" && pwd)"
  local user
  user="$(server_user)"
  echo "$bindir" > "$dir/bindir"
  echo "$user" > "$dir/user"
  [ -n "$owner" ] && echo "$owner" > "$dir/owner"
  # The server's user must reach the folder; nobody else needs to.
  chmod 711 "$dir"
  mkdir -p "$dir/data" "$dir/run"
  chmod 700 "$dir/data" "$dir/run"
  [ -n "$user" ] && chown "$user" "$dir/data" "$dir/run"

  local password
  password="$(od -An -tx1 -N18 /dev/urandom | tr -d ' \n')"
  local pwfile="$dir/run/pw"
  ( umask 077; printf '%s\n' "$password" > "$pwfile" )
  [ -n "$user" ] && chown "$user" "$pwfile"
  if ! as_user "$user" "$bindir/initdb" -D "$dir/data" -U pomzee --pwfile="$pwfile" -A scram-sha-256 \
       -E UTF8 --locale=C --no-sync >"$dir/initdb.log" 2>&1; then
    rm -f "$pwfile"
    cat "$dir/initdb.log" >&2
    die "initdb failed"
  fi
  rm -f "$pwfile"
  cat >> "$dir/data/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$dir/run'
fsync = off
full_page_writes = off
shared_buffers = 16MB
max_connections = 300
EOF

  local attempt port logged
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    # Below the kernel's range for connections' local ports (32768 and up on Linux), which the many
    # connections of parallel tests would otherwise take from under us, also on a restart.
    port=$(( 20000 + (RANDOM * 32768 + RANDOM) % 12000 ))
    logged=$(stat -c %s "$dir/run/server.log" 2>/dev/null || echo 0)
    if as_user "$user" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/run/server.log" -o "-p $port" -w -t 60 start \
         >/dev/null 2>&1; then
      echo "$port" > "$dir/port"
      local address="postgresql://pomzee:$password@127.0.0.1:$port"
      if ! PGPASSWORD="$password" "$bindir/createdb" -h 127.0.0.1 -p "$port" -U pomzee pomzee 2>>"$dir/run/server.log"; then
        stop_cluster "$dir"
        die "createdb failed"
      fi
      ( umask 077; echo "$address/pomzee" > "$dir/address" )
      echo "$address/pomzee"
      return 0
    fi
    # A server that is still coming up when the wait ran out would hold the data folder's lock and
    # make every later attempt fail: stop it before anything else.
    if [ -f "$dir/data/postmaster.pid" ]; then
      as_user "$user" "$bindir/pg_ctl" -D "$dir/data" -m immediate -w -t 20 stop >/dev/null 2>&1 || true
    fi
    # Another server (or a connection's local end) took the port between our pick and the bind: try
    # another one. Any other failure will not mend itself.
    local attemptLog
    attemptLog="$(tail -c +"$((logged + 1))" "$dir/run/server.log" 2>/dev/null || true)"
    [[ "$attemptLog" == *"could not bind"* ]] || break
  done
  tail -20 "$dir/run/server.log" >&2 || true
  stop_cluster "$dir"
  die "the server did not start"
}

restart_cluster() {
  local dir="${1:?usage: pg-throwaway.sh restart DIR}"
  [ -f "$dir/bindir" ] || die "$dir is not a throwaway cluster"
  local bindir user port
  bindir="$(cat "$dir/bindir")"
  user="$(cat "$dir/user" 2>/dev/null || true)"
  port="$(cat "$dir/port")"
  as_user "$user" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/run/server.log" -o "-p $port" -m fast -w -t 30 restart \
    >/dev/null || die "restart failed"
}

case "${1:-}" in
  start) shift; start_cluster "$@" ;;
  restart) shift; restart_cluster "$@" ;;
  stop) shift; stop_cluster "${1:?usage: pg-throwaway.sh stop DIR}" ;;
  *) echo "usage: $0 start [DIR] [--owner PID] | restart DIR | stop DIR" >&2; exit 2 ;;
esac
