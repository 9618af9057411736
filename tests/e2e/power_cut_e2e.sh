#!/usr/bin/env bash
# Power cuts after a save, as the disk can leave them: the roster saved a member (its change
# durable in GUILD.WAL) and was killed; the data, memo and key files lost every write since
# their last flush. Image 1 keeps the whole log: --check says a saved change waits and writes
# nothing, and the real program's next start replays it and shows the member. Image 2 keeps
# the log torn inside the save's commit: the start shows the members saved before and not
# the cut one. The files check sound after each start, and one more save works.
# Argument 1: the guild binary.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
GUILD=${1:?usage: power_cut_e2e.sh path/to/guild}
GUILD=$(cd "$(dirname "$GUILD")" && pwd)/$(basename "$GUILD")
e2e_init

run=$(e2e_run_dir)
images=$E2E_DIR/images

# Three members imported and closed cleanly (the files as flushed); then DAVIS saved
# through the form, the log taken as the save left it, and the program killed.
save_and_cut() {
  rm -rf "$run" && mkdir -p "$run"
  printf '%s\r\n' 'Last name,First name,Club,Birthday' 'ADAMS,ANN,ROTARY,01-02' \
    'BAKER,BOB,ROTARY,03-04' 'CLARK,CAROL,LIONS,05-06' > "$E2E_DIR/three.csv"
  "$GUILD" --data "$run" --import csv "$E2E_DIR/three.csv" --add-clubs >/dev/null 2>&1 ||
    e2e_fail "import of three failed"
  rm -rf "$images" && mkdir -p "$images/flushed" && cp "$run"/* "$images/flushed/"
  e2e_start -k -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
  e2e_keys Enter
  e2e_wait_for 'CLARK'
  e2e_keys IC
  e2e_type_member DAVIS
  e2e_wait_gone 'Update GUILD'
  e2e_wait_for 'DAVIS'
  [ -e "$run/GUILD.WAL" ] || e2e_fail "no log after the save"
  cp "$run/GUILD.WAL" "$images/GUILD.WAL"
  e2e_signal KILL
  e2e_wait_exit
}

# The folder as the cut left it: the flushed files and the log, whole or (with `torn`) with
# the last 100 bytes of its commit lost, as zeros (the log is written out to 1 MiB with zeros
# after its frames).
restore_image() {
  rm -f "$run"/*
  cp "$images/flushed/"* "$run/"
  cp "$images/GUILD.WAL" "$run/GUILD.WAL"
  if [ "${1:-}" = torn ]; then
    python3 - "$run/GUILD.WAL" <<'PY'
import sys
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
end = len(data.rstrip(b'\0'))
data[end - 100:end] = bytes(100)
open(path, 'wb').write(data)
PY
  fi
}

start_and_list() {
  e2e_start -k -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
  e2e_keys Enter
  e2e_wait_for 'CLARK'
}

quit_and_check() {
  e2e_keys Escape
  e2e_wait_for 'Show BY NAME'
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
  [ ! -e "$run/GUILD.WAL" ] || e2e_fail "the log is still there after a clean end"
  local out
  out=$("$GUILD" --data "$run" --check 2>&1) || e2e_fail "the files do not check sound: $out"
}

one_more_save() {
  e2e_start -k -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
  e2e_keys Enter
  e2e_wait_for 'CLARK'
  e2e_keys IC
  e2e_type_member EVANS
  e2e_wait_gone 'Update GUILD'
  e2e_wait_for 'EVANS'
  quit_and_check
}

whole_log_replayed() {
  save_and_cut
  restore_image
  local out rc
  out=$("$GUILD" --data "$run" --check 2>&1); rc=$?
  [ "$rc" = 1 ] || e2e_fail "--check exit code $rc: $out"
  grep -q 'GUILD.WAL: the last run did not end cleanly; 1 saved change waits' <<<"$out" ||
    e2e_fail "--check did not name the log: $out"
  cmp -s "$run/GUILD.DAT" "$images/flushed/GUILD.DAT" || e2e_fail "--check wrote the data file"
  [ -e "$run/GUILD.WAL" ] || e2e_fail "--check removed the log"
  local screen
  start_and_list
  screen=$(e2e_screen)
  for name in ADAMS BAKER CLARK DAVIS; do
    grep -q "$name" <<<"$screen" || e2e_fail "$name not in the browse: $screen"
  done
  quit_and_check
  one_more_save
}

torn_log_drops_the_save() {
  save_and_cut
  restore_image torn
  local screen
  start_and_list
  screen=$(e2e_screen)
  for name in ADAMS BAKER CLARK; do
    grep -q "$name" <<<"$screen" || e2e_fail "$name not in the browse: $screen"
  done
  ! grep -q DAVIS <<<"$screen" || e2e_fail "the save whose commit was torn is shown"
  quit_and_check
  one_more_save
}

e2e_scenario "a cut after a save: the start replays the log" whole_log_replayed
e2e_scenario "a cut inside the save's commit: the save is not there" torn_log_drops_the_save
e2e_done
