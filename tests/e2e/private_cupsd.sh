# A print server of the test's own: cupsd on a free port of 127.0.0.1 with its configuration,
# spool, logs and backends in a private folder, and a backend "keep" that keeps each job's
# document in a folder (queues made with -v keep:/FOLDER; with a file FOLDER/.slow it waits
# 30 s before it takes a job). Sourced by the tests that print on
# queues; they skip (exit 77) with the reason when cupsd cannot run here.
#
# cupsd_start FOLDER   starts it (CUPS_SERVER is exported for the clients)
# cupsd_stop           stops the cupsd this test started
# cupsd_restart        starts it again on the same port and folder

cupsd_skip() {
  echo "SKIP: $*" >&2
  exit 77
}

_cupsd_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

_cupsd_up() { lpstat -r 2>/dev/null | grep -q 'is running'; }

cupsd_start() {
  CUPSD_DIR=$1
  command -v cupsd >/dev/null || PATH=$PATH:/usr/sbin
  command -v cupsd >/dev/null || cupsd_skip "cupsd is not installed (Debian cups-daemon)"
  command -v lpadmin >/dev/null || cupsd_skip "lpadmin is not installed (Debian cups-client)"
  [ -d /usr/lib/cups/backend ] || cupsd_skip "no CUPS backends in /usr/lib/cups"
  mkdir -p "$CUPSD_DIR"/{root,spool,cache,state,tmp,log,bin/backend}
  chmod 0755 "$CUPSD_DIR" "$CUPSD_DIR"/{root,cache,state,log,bin,bin/backend}
  chmod 1777 "$CUPSD_DIR/tmp"
  # The server's own programs, with the backends of the system and the test's one.
  local d
  for d in /usr/lib/cups/*; do
    [ "$(basename "$d")" = backend ] || ln -sf "$d" "$CUPSD_DIR/bin/"
  done
  for d in /usr/lib/cups/backend/*; do ln -sf "$d" "$CUPSD_DIR/bin/backend/"; done
  cat > "$CUPSD_DIR/bin/backend/keep" <<'EOF'
#!/bin/sh
# keep:/FOLDER - each job's document becomes FOLDER/job-ID.
if [ $# -eq 0 ]; then echo 'direct keep "Unknown" "Keeps each job in a folder"'; exit 0; fi
folder=${DEVICE_URI#keep:}
# A printer that takes its time: the job stays processing for a while.
if [ -e "$folder/.slow" ]; then sleep 30; fi
if [ -n "$6" ]; then cat "$6"; else cat; fi > "$folder/job-$1.tmp" || exit 1
mv "$folder/job-$1.tmp" "$folder/job-$1"
EOF
  # Mode 0700: run as the user the server runs as, so it can write the test's folder.
  chmod 0700 "$CUPSD_DIR/bin/backend/keep"
  CUPSD_PORT=$(_cupsd_free_port) || cupsd_skip "no free port"
  cat > "$CUPSD_DIR/root/cupsd.conf" <<EOF
Listen 127.0.0.1:$CUPSD_PORT
Browsing No
WebInterface No
LogLevel info
DefaultAuthType None
MaxJobs 0
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
  cat > "$CUPSD_DIR/root/cups-files.conf" <<EOF
ServerRoot $CUPSD_DIR/root
RequestRoot $CUPSD_DIR/spool
CacheDir $CUPSD_DIR/cache
StateDir $CUPSD_DIR/state
TempDir $CUPSD_DIR/tmp
ServerBin $CUPSD_DIR/bin
ErrorLog $CUPSD_DIR/log/error_log
AccessLog $CUPSD_DIR/log/access_log
PageLog $CUPSD_DIR/log/page_log
EOF
  if [ "$(id -u)" != 0 ]; then
    # A server run by a plain user runs everything as that user.
    printf 'User %s\nGroup %s\n' "$(id -un)" "$(id -gn)" >> "$CUPSD_DIR/root/cups-files.conf"
  fi
  export CUPS_SERVER=127.0.0.1:$CUPSD_PORT
  cupsd_restart
}

cupsd_restart() {
  cupsd -f -c "$CUPSD_DIR/root/cupsd.conf" -s "$CUPSD_DIR/root/cups-files.conf" \
    > "$CUPSD_DIR/log/stdout" 2>&1 &
  CUPSD_PID=$!
  local i
  for i in $(seq 100); do
    _cupsd_up && return 0
    kill -0 "$CUPSD_PID" 2>/dev/null || break
    sleep 0.1
  done
  cat "$CUPSD_DIR/log/stdout" "$CUPSD_DIR/log/error_log" 2>/dev/null | tail -5 >&2
  cupsd_skip "cupsd does not start here"
}

cupsd_stop() {
  [ -n "${CUPSD_PID:-}" ] || return 0
  kill "$CUPSD_PID" 2>/dev/null
  wait "$CUPSD_PID" 2>/dev/null
  CUPSD_PID=""
}
