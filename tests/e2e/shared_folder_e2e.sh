#!/usr/bin/env bash
# A data folder set up for several operators, with the real program: --shared-setup and
# --shared-off only with nobody in, --who listing the rosters and jobs in, a killed roster's
# place freed, a damaged operator list named, folders whose locks may not reach every
# operator refused with the reason, and --rebuild asking everyone to leave and waiting.
# Argument 1: the guild binary.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
GUILD=${1:?usage: shared_folder_e2e.sh path/to/guild}
GUILD=$(cd "$(dirname "$GUILD")" && pwd)/$(basename "$GUILD")
e2e_init

run=$(e2e_run_dir)
ops=$run/GUILD.OPS

# Runs guild on the run folder; its exit code in rc, standard output in out, errors in err.
job() {
  out=$("$GUILD" --data "$run" "$@" 2>"$E2E_DIR/err" </dev/null)
  rc=$?
  err=$(cat "$E2E_DIR/err")
}
expect() {  # expect CODE TEXT-IN-OUTPUT-OR-ERRORS WHAT
  [ "$rc" = "$1" ] || e2e_fail "$3: exit code $rc, expected $1 ($out $err)"
  case "$out$err" in *"$2"*) ;; *) e2e_fail "$3: [$2] not in [$out] [$err]" ;; esac
}
# Byte n (from 0) of the operator list, in decimal.
ops_byte() { od -An -tu1 -j "$1" -N 1 "$ops" | tr -d ' '; }
# The name in slot s of the operator list.
slot_name() { dd if="$ops" bs=1 skip=$((256 + $1 * 128 + 48)) count=16 2>/dev/null | tr -d '\0'; }

roster() {  # roster NAME: a roster in the run folder under that operator name
  e2e_start -k -e "GUILD_OPERATOR=$1" -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
}
end_roster() {
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
}

setup_and_off() {
  # A roster made once, alone.
  e2e_start -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
  end_roster
  job --who
  expect 1 "GUILD.OPS: no such file (the folder is not set up for several operators)" "--who alone"
  chmod 640 "$run/GUILD.DAT"
  job --shared-setup
  expect 0 "set up for several operators" "--shared-setup"
  [ "$(stat -c %s "$ops")" = 8448 ] || e2e_fail "GUILD.OPS is $(stat -c %s "$ops") bytes"
  [ "$(head -c 8 "$ops")" = GUILDOPS ] || e2e_fail "GUILD.OPS does not begin with its magic"
  [ "$(stat -c %a "$ops")" = 640 ] || e2e_fail "GUILD.OPS has mode $(stat -c %a "$ops"), not GUILD.DAT's"
  job --shared-setup
  expect 1 "set up for several operators already" "a second --shared-setup"
  job --who
  expect 0 "nobody is in" "--who, nobody in"
  job --shared-off
  expect 0 "one operator at a time again" "--shared-off"
  [ ! -e "$ops" ] || e2e_fail "--shared-off left GUILD.OPS"
  job --shared-off
  expect 1 "is not set up for several operators" "a second --shared-off"
}

not_while_someone_is_in() {
  roster alone
  job --shared-setup
  expect 1 "the roster or a job is working on the files" "--shared-setup beside a roster"
  [ ! -e "$ops" ] || e2e_fail "GUILD.OPS made beside a roster"
  end_roster
  job --shared-setup
  expect 0 "set up" "--shared-setup"
  roster mary
  job --shared-off
  expect 1 "" "--shared-off beside a roster"
  [ -e "$ops" ] || e2e_fail "--shared-off removed GUILD.OPS beside a roster"
  end_roster
}

who_is_in() {
  roster mary
  [ "$(slot_name 0)" = mary ] || e2e_fail "slot 0 holds [$(slot_name 0)]"
  [ "$(ops_byte 256)" = 1 ] || e2e_fail "slot 0 is not live"
  job --who
  expect 0 "NAME             WHERE            SINCE  DOING                  IDLE" "--who header"
  echo "$out" | grep -Eq '^mary +pts/[0-9]+ +[0-9]{2}:[0-9]{2}  MAIN MENU +0:0[0-9]$' ||
    e2e_fail "--who line: [$out]"
  # A job in beside the roster, for as long as its input stays open.
  mkfifo "$E2E_DIR/rows"
  GUILD_OPERATOR=john "$GUILD" --data "$run" --import csv - <"$E2E_DIR/rows" 2>"$E2E_DIR/import.err" &
  local importer=$!
  exec 7>"$E2E_DIR/rows"
  e2e_poll 5 bash -c "'$GUILD' --data '$run' --who | grep -q '^john .* IMPORT .* -\$'" ||
    { job --who; e2e_fail "the import is not listed: [$out] [$(cat "$E2E_DIR/import.err")]"; }
  exec 7>&-
  wait "$importer"
  job --who
  echo "$out" | grep -q '^john' && e2e_fail "the import is still listed after its end"
  end_roster
  job --who
  expect 0 "nobody is in" "--who after the roster's end"
  [ "$(ops_byte 256)" = 0 ] || e2e_fail "the roster's slot was not emptied"
}

killed_roster() {
  roster mary
  e2e_signal KILL
  e2e_wait_exit
  # Its slot still says live, but nobody holds its lock.
  [ "$(ops_byte 256)" = 1 ] || e2e_fail "the killed roster's slot is not marked live"
  job --who
  expect 0 "nobody is in" "--who after a kill"
  roster ann
  [ "$(slot_name 0)" = ann ] || e2e_fail "the dead slot was not given to the next roster"
  end_roster
}

damaged_list() {
  cp "$ops" "$E2E_DIR/ops.good"
  head -c 100 "$E2E_DIR/ops.good" > "$ops"
  e2e_start -k -- "$GUILD"
  e2e_wait_exit
  e2e_expect_rc 1
  e2e_wait_for "GUILD.OPS is damaged: it is 100 bytes long, not 8448"
  job --who
  expect 1 "GUILD.OPS is damaged" "--who on a damaged list"
  job --export csv
  expect 1 "GUILD.OPS is damaged" "--export on a damaged list"
  cp "$E2E_DIR/ops.good" "$ops"
  printf '\x09' | dd of="$ops" bs=1 seek=$((256 + 5 * 128)) conv=notrunc 2>/dev/null
  job --who
  expect 1 "slot 5 has the unknown state 9" "--who on a bad slot"
  cp "$E2E_DIR/ops.good" "$ops"
  # A GUILD.DAT put in place of the one the list was made for.
  cp -p "$run/GUILD.DAT" "$E2E_DIR/GUILD.DAT" && mv "$E2E_DIR/GUILD.DAT" "$run/GUILD.DAT"
  job --export csv
  expect 1 "GUILD.DAT is not the file" "--export on a replaced GUILD.DAT"
  expect 1 "guild --shared-off and guild --shared-setup set it up again" "the way out"
  # --shared-off goes by the locks, so it takes a damaged list away.
  job --shared-off
  expect 0 "one operator at a time again" "--shared-off of a damaged list"
  job --shared-setup
  expect 0 "set up" "--shared-setup again"
}

refused_folders() {
  touch "$run/.stfolder"
  e2e_start -k -- "$GUILD"
  e2e_wait_exit
  e2e_expect_rc 1
  e2e_wait_for "guild: this folder cannot be shared by several operators: the folder is synced b"
  job --export csv
  expect 1 "synced by a cloud client ($run/.stfolder)" "--export in a synced folder"
  job --shared-off
  expect 0 "" "--shared-off"
  job --shared-setup
  expect 1 "synced by a cloud client" "--shared-setup in a synced folder"
  [ ! -e "$ops" ] || e2e_fail "GUILD.OPS made in a synced folder"
  # Not shared, the folder works as always.
  job --export csv
  expect 0 "" "--export in an unshared synced folder"
  rm "$run/.stfolder"
  job --shared-setup
  expect 0 "set up" "--shared-setup"
}

rebuild_asks_everyone_to_leave() {
  roster mary
  # In a form, which keeps its files until it returns (at a menu or a list she would park).
  e2e_keys Enter
  e2e_wait_for 'Record will be Added'
  job --rebuild --wait 0
  expect 1 "the files are in use; still in: mary (pts/" "--rebuild --wait 0 beside a roster"
  # Waiting, it posts its request; --who shows it; a job is refused while it stands.
  GUILD_OPERATOR=john "$GUILD" --data "$run" --rebuild --wait 3 2>"$E2E_DIR/rebuild.err" &
  local rebuild=$!
  # The form says so on its message line.
  e2e_wait_for 'CLOSED FOR MAINTENANCE BY john'
  e2e_poll 5 bash -c "'$GUILD' --data '$run' --who | grep -q '^john asks everyone to leave since [0-9:]*: REBUILD OF THE KEY FILES\$'" ||
    { job --who; e2e_fail "--who shows no leave request: [$out]"; }
  job --export csv
  expect 1 "john has asked everyone to leave the files since" "--export during a leave request"
  wait "$rebuild"
  rc=$?
  err=$(cat "$E2E_DIR/rebuild.err")
  out=""
  expect 1 "asked everyone to leave the files; waiting for: mary (pts/" "the waiting rebuild"
  expect 1 "gave up waiting after 3 seconds; still in: mary (pts/" "the rebuild that gave up"
  job --who
  case "$out" in *"asks everyone"*) e2e_fail "the request outlived the rebuild: [$out]" ;; esac
  # Without --wait it waits until Ctrl-C, which takes the request back.
  "$GUILD" --data "$run" --rebuild 2>"$E2E_DIR/rebuild.err" &
  rebuild=$!
  e2e_poll 5 bash -c "'$GUILD' --data '$run' --who | grep -q 'asks everyone to leave'" ||
    e2e_fail "the rebuild without --wait posts no request"
  kill -INT "$rebuild"
  wait "$rebuild"
  rc=$?
  err=$(cat "$E2E_DIR/rebuild.err")
  expect 255 "stopped by Ctrl-C (SIGINT): the request to leave is taken back" "a rebuild stopped"
  job --who
  case "$out" in *"asks everyone"*) e2e_fail "the request outlived Ctrl-C: [$out]" ;; esac
  e2e_keys Escape
  e2e_wait_for 'PRINT REPORTS'
  end_roster
  # A program that is not in the list but holds a file (here a tool with flock) keeps it too.
  flock -x "$run/GUILD.DAT" sleep 30 &
  local holder=$!
  e2e_poll 5 bash -c "! flock -nx '$run/GUILD.DAT' true" || e2e_fail "flock did not take GUILD.DAT"
  job --rebuild --wait 1
  expect 1 "gave up waiting after 1 second; still in: a program that is not in the operator list" \
    "--rebuild beside a program not in the list"
  kill $(ps -o pid= --ppid "$holder") "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
  job --rebuild
  expect 0 "key files rebuilt" "--rebuild with nobody in"
  job --check
  expect 0 "sound" "--check after the rebuild"
}

_alternate_is() { [ "$(tmux -L "$E2E_SOCKET" display -p -t "$E2E_SESSION" '#{alternate_on}')" = "$1" ]; }

# Ctrl-Z in a shell with job control: the others see the operator suspended, and live again
# after fg.
suspended_and_back() {
  e2e_start -k -e PS1='shell$ ' -e GUILD_OPERATOR=sue -- bash --norc --noprofile -i
  e2e_wait_for 'shell\$'
  e2e_text "$GUILD"
  e2e_keys Enter
  e2e_wait_for 'Show BY NAME'
  e2e_hex 1a
  e2e_wait_for 'Stopped'
  job --who
  echo "$out" | grep -Eq '^sue +pts/[0-9]+ +[0-9:]+  SUSPENDED ' || e2e_fail "not suspended: [$out]"
  [ "$(ops_byte 256)" = 2 ] || e2e_fail "slot 0 is not marked suspended"
  e2e_text "fg"
  e2e_keys Enter
  e2e_poll 5 bash -c "[ \"\$(od -An -tu1 -j 256 -N 1 '$ops' | tr -d ' ')\" = 1 ]" ||
    e2e_fail "slot 0 is not live again after fg"
  e2e_poll "$E2E_TIMEOUT" _alternate_is 1 || e2e_fail "the roster did not take the screen back"
  e2e_wait_for 'Show BY NAME'
  # An Esc typed while the roster is still taking the terminal back may be read as the start
  # of the terminal's answer: sent again until the roster has ended.
  local tries=0
  until e2e_keys Escape && e2e_poll 2 _alternate_is 0; do
    tries=$((tries + 1))
    [ "$tries" -lt 4 ] || e2e_fail "Esc did not end the roster after fg"
  done
  e2e_text "exit"
  e2e_keys Enter
  e2e_wait_exit
  job --who
  expect 0 "nobody is in" "--who after the suspended roster's end"
}

# Two rosters in at once (the second in a tmux server of its own), and the jobs beside them.
two_rosters_and_jobs() {
  roster mary
  local second="$E2E_SOCKET_BASE-second"
  trap 'tmux -L "$second" kill-server 2>/dev/null; rm -f "$(e2e_socket_file "$second")"; e2e_cleanup' EXIT
  tmux -L "$second" -f /dev/null new-session -d -x 80 -y 25 \
    "cd $(printf '%q' "$run") && GUILD_OPERATOR=john GUILD_DATA=. LANG=C.UTF-8 $(printf '%q' "$GUILD"); sleep 60"
  e2e_poll 10 bash -c "'$GUILD' --data '$run' --who | grep -q '^john '" ||
    { tmux -L "$second" capture-pane -p; e2e_fail "the second roster is not in"; }
  job --who
  echo "$out" | grep -q '^mary ' || e2e_fail "mary is not listed beside john: [$out]"
  [ "$(echo "$out" | wc -l)" = 3 ] || e2e_fail "--who lists other than two: [$out]"
  job --export csv
  expect 0 "Last name" "--export beside two rosters"
  job --backup "$E2E_DIR/copy"
  expect 0 "" "--backup beside two rosters"
  [ -f "$E2E_DIR/copy/GUILD.DAT" ] || e2e_fail "no backup made beside two rosters"
  job --check
  expect 0 "GUILD.DAT: sound" "--check beside two rosters"
  tmux -L "$second" send-keys Escape
  e2e_poll 10 bash -c "! '$GUILD' --data '$run' --who | grep -q '^john '" ||
    e2e_fail "john is still listed after his roster ended"
  tmux -L "$second" kill-server
  rm -f "$(e2e_socket_file "$second")"
  trap e2e_cleanup EXIT
  end_roster
}

e2e_scenario "set up and off" setup_and_off
e2e_scenario "only with nobody in" not_while_someone_is_in
e2e_scenario "who is in" who_is_in
e2e_scenario "two rosters and the jobs beside them" two_rosters_and_jobs
e2e_scenario "a killed roster" killed_roster
e2e_scenario "suspended and back" suspended_and_back
e2e_scenario "a damaged operator list" damaged_list
e2e_scenario "folders that cannot be shared" refused_folders
e2e_scenario "a rebuild asks everyone to leave" rebuild_asks_everyone_to_leave
e2e_done
