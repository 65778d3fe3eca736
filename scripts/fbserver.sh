#!/usr/bin/env bash
# A private Firebird 3 server for the tests, bound to 127.0.0.1 at a free port, with its own
# configuration, security database, lock and data folders under one run folder.
#   fbserver.sh start RUNDIR   -> writes RUNDIR/env (FBTEST_PORT, FBTEST_PASSWORD_FILE, ...)
#   fbserver.sh stop RUNDIR    -> stops the server by its process id
# Started again in the same RUNDIR, it listens on the same port when that is still free.
# The SYSDBA password is generated per run and kept in RUNDIR/password (mode 600): it is
# never printed. As root the server runs as the firebird user; otherwise as the caller.
set -euo pipefail
cmd=${1:?start|stop}
run=${2:?run folder}
sysroot=/usr/lib/x86_64-linux-gnu/firebird/3.0
server=/usr/sbin/firebird

stop() {
  if [ -f "$run/pid" ]; then
    pid=$(cat "$run/pid")
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$run/pid"
  fi
}

# True when process $1 itself listens on 127.0.0.1:$2.
listening() {
  local inode hex
  hex=$(printf '%04X' "$2")
  for inode in $(awk -v a="0100007F:$hex" '$2 == a && $4 == "0A" { print $10 }' /proc/net/tcp); do
    ls -l "/proc/$1/fd" 2>/dev/null | grep -q "socket:\\[$inode\\]" && return 0
  done
  return 1
}

if [ "$cmd" = stop ]; then stop; exit 0; fi

mkdir -p "$run"/{root,lock,tmp,data}
run=$(cd "$run" && pwd)
root=$run/root
for f in intl lib plugins UDF firebird.msg plugins.conf fbtrace.conf; do
  ln -sfn "$sysroot/$f" "$root/$f"
done
# A port nobody answers on now, and the configuration for it (the password is set through
# it, so it comes first). A restart tries the port of the last start first.
pick_port() {
  port=
  if [ -f "$run/port" ] && [ -z "${tried_saved:-}" ]; then
    tried_saved=1
    cand=$(cat "$run/port")
    if ! (exec 3<>/dev/tcp/127.0.0.1/"$cand") 2>/dev/null; then port=$cand; fi
  fi
  for _ in $(seq 200); do
    [ -n "$port" ] && break
    cand=$(( 20000 + RANDOM % 40000 ))
    if ! (exec 3<>/dev/tcp/127.0.0.1/"$cand") 2>/dev/null; then port=$cand; break; fi
  done
  [ -n "$port" ] || { echo "fbserver: no free port found" >&2; exit 1; }
  echo "$port" > "$run/port"
  cat > "$root/firebird.conf" <<CONF
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $root/security3.fdb
ServerMode = Super
AuthServer = Srp
AuthClient = Srp, Legacy_Auth
UserManager = Srp
WireCrypt = Enabled
UdfAccess = None
DatabaseAccess = Restrict $run/data
CONF
}
saved_port=$(cat "$run/port" 2>/dev/null || true)
pick_port
cp /var/lib/firebird/3.0/system/security3.fdb "$root/security3.fdb" 2>/dev/null || {
  echo "fbserver: no security database template (is firebird3.0-server installed?)" >&2; exit 1; }
cat > "$root/databases.conf" <<CONF
security.db = $root/security3.fdb
{
	RemoteAccess = false
}
CONF
umask 077
# A restart keeps the password too, so that the stores written for the first start still work.
[ -s "$run/password" ] || head -c 18 /dev/urandom | base64 | tr -d '/+=' > "$run/password"
# Set the SYSDBA password through the embedded engine on the private security database.
FIREBIRD=$root FIREBIRD_LOCK=$run/lock FIREBIRD_TMP=$run/tmp \
  isql-fb -q -user SYSDBA "$root/security3.fdb" >/dev/null <<SQL
create or alter user SYSDBA password '$(cat "$run/password")' using plugin Srp;
commit;
SQL
umask 022
# setpriv executes the server in its own place (no forking wrapper), so $! is the server's
# own process id and stop can rely on it.
if [ "$(id -u)" -eq 0 ] && id firebird >/dev/null 2>&1; then
  chown -R firebird:firebird "$run/root/security3.fdb" "$run/lock" "$run/tmp" "$run/data"
  chmod 755 "$run" "$run/root"
  chmod 770 "$run/data"
  as=(setpriv --reuid=firebird --regid=firebird --init-groups --)
else
  as=()
fi
# A server that listens on the port itself: another program can take the port between the
# choice and the server's bind, then another port is tried.
launched=0
for attempt in $(seq 20); do
  FIREBIRD=$root FIREBIRD_LOCK=$run/lock FIREBIRD_TMP=$run/tmp \
    "${as[@]}" "$server" </dev/null >"$run/server.log" 2>&1 &
  echo $! > "$run/pid"
  end=$((SECONDS + 60))
  while kill -0 "$(cat "$run/pid")" 2>/dev/null && ! listening "$(cat "$run/pid")" "$port" && [ "$SECONDS" -lt "$end" ]; do
    sleep 0.1
  done
  if listening "$(cat "$run/pid")" "$port"; then launched=1; break; fi
  stop
  # A restart keeps its port: the port the last server let go of may take a moment to bind.
  if [ -n "$saved_port" ] && [ "$port" = "$saved_port" ] && [ "$attempt" -lt 10 ]; then
    sleep 1
    continue
  fi
  pick_port
done
if [ "$launched" != 1 ]; then
  echo "fbserver: the server did not start; see $run/server.log" >&2
  exit 1
fi
cat > "$run/env" <<ENV
FBTEST_HOST=127.0.0.1
FBTEST_PORT=$port
FBTEST_DATA=$run/data
FBTEST_PASSWORD_FILE=$run/password
ENV
echo "fbserver: listening on 127.0.0.1:$port"
