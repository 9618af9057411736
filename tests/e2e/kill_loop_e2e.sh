#!/usr/bin/env bash
# The whole program killed at random moments while it saves members, in a real terminal:
# each round starts the roster on the files the last kill left (which replays the log the
# kill left), adds a member through the form and kills the program with
# SIGKILL a random few milliseconds after the save key. After every round the roster starts
# again, ends normally, and `guild --check` must find every file sound. Then --check and
# --rebuild as the operator uses them: a log left is reported and exit 1, --rebuild replays it,
# and --rebuild is refused while the roster holds the files.
# Argument 1: the guild binary.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/seed_members.sh"
GUILD=${1:?usage: kill_loop_e2e.sh path/to/guild}
GUILD=$(cd "$(dirname "$GUILD")" && pwd)/$(basename "$GUILD")
e2e_init
SEED="$E2E_DIR/seed"
ROUNDS=${GUILD_KILL_ROUNDS:-8}

check_in_run() { (cd "$(e2e_run_dir)" && "$GUILD" --check); }

# Starts the roster on the files as they are and ends it from the main menu.
start_and_quit() {
  e2e_start -k -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
}

# Types a member into the form opened by Ins in the browse by name, saves it with Ctrl-Enter
# (LF) and kills the program a random moment later.
add_and_kill() {
  local last=$1
  e2e_start -k -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
  e2e_keys Enter
  e2e_wait_for 'SMITH'
  e2e_keys IC
  e2e_wait_for 'Record will be Added'
  e2e_keys Enter
  e2e_text "$last"
  e2e_keys Enter
  e2e_text "Ann"
  e2e_hex 0a
  e2e_text "0101"
  local delay
  delay=$(printf '0.%03d' $((RANDOM % 25)))
  e2e_hex 0a
  sleep "$delay"
  kill -KILL "$(e2e_pid)" 2>/dev/null
  e2e_wait_exit
}

kill_rounds() {
  local round
  for round in $(seq 1 "$ROUNDS"); do
    add_and_kill "$(printf 'KILLED%02d' "$round")"
    [ "$E2E_RC" = 137 ] || e2e_fail "round $round: exit $E2E_RC instead of the kill"
    start_and_quit
    local verdict
    verdict=$(check_in_run) || e2e_fail "round $round: the files do not check clean: $verdict"
  done
  local kept
  kept=$(grep -ao 'KILLED[0-9][0-9]' "$(e2e_run_dir)/GUILD.DAT" | sort -u | wc -l)
  echo "   $ROUNDS kills; $kept of the members being saved were saved before the kill"
}

log_reported_and_replayed() {
  add_and_kill "LOGGED"
  local verdict rc
  verdict=$(check_in_run)
  rc=$?
  if [ -e "$(e2e_run_dir)/GUILD.WAL" ]; then
    [ "$rc" = 1 ] || e2e_fail "--check exit $rc with the log there"
    grep -q 'GUILD.WAL: the last run did not end cleanly' <<< "$verdict" ||
      e2e_fail "--check does not report the log: $verdict"
  fi
  (cd "$(e2e_run_dir)" && "$GUILD" --rebuild) > "$E2E_DIR/rebuild.out" ||
    e2e_fail "--rebuild failed"
  grep -q 'GUILD.DAT: key files rebuilt' "$E2E_DIR/rebuild.out" || e2e_fail "--rebuild said nothing"
  [ ! -e "$(e2e_run_dir)/GUILD.WAL" ] || e2e_fail "--rebuild left the log"
  verdict=$(check_in_run) || e2e_fail "not sound after --rebuild: $verdict"
  grep -q 'GUILD.DAT: sound' <<< "$verdict" || e2e_fail "--check output: $verdict"
}

rebuild_refused_while_running() {
  e2e_start -k -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
  local rc=0
  (cd "$(e2e_run_dir)" && "$GUILD" --rebuild) > /dev/null 2> "$E2E_DIR/refused.err" || rc=$?
  [ "$rc" = 1 ] || e2e_fail "--rebuild beside the running roster: exit $rc"
  grep -q 'GUILD.DAT' "$E2E_DIR/refused.err" || e2e_fail "the refusal names no file"
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
}

seed_members "$GUILD" "$SEED"
e2e_scenario "kill loop: sound after every restart" kill_rounds
e2e_scenario "--check reports the log, --rebuild replays it" log_reported_and_replayed
e2e_scenario "--rebuild refused while the roster runs" rebuild_refused_while_running
e2e_done
