#!/usr/bin/env bash
# A save that meets the file size limit (ulimit -f; SIGXFSZ is ignored, so the write fails
# with EFBIG as on a full disk) halts with "ERROR CODE:5 DISK FULL" and exit code 255, its dump
# entry on standard error when the dump file cannot take it; the
# members saved before are all there at the next start, which rebuilds the keys, and the files
# check sound. Argument 1: the guild binary.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
GUILD=${1:?usage: disk_full_e2e.sh path/to/guild}
GUILD=$(cd "$(dirname "$GUILD")" && pwd)/$(basename "$GUILD")
e2e_init

full_disk() {
  # GUILD.DAT starts at 652 bytes and each member adds 173: the third passes 1024.
  e2e_start -- bash -c "ulimit -f 1; exec $(printf '%q' "$GUILD")"
  e2e_wait_for 'Show BY NAME'
  mkdir "$(e2e_run_dir)/KORVENT.DMP"
  e2e_keys Enter
  e2e_type_member ADAMS
  e2e_wait_for 'ADAMS'
  e2e_keys IC
  e2e_type_member BAKER
  e2e_wait_for 'BAKER'
  e2e_keys IC
  e2e_type_member CLARK
  e2e_wait_for 'Program Halt'
  e2e_wait_for 'DISK FULL'
  e2e_wait_for 'GUILD.DAT'
  e2e_keys Enter
  e2e_keys Enter
  e2e_wait_exit
  e2e_expect_rc 255
  e2e_expect_stty_restored
  # The halt's own entry is not lost when the dump file cannot take it (here a folder of
  # that name stands in its way, as a full disk would): on standard error once the terminal
  # is given back, its error line saying the disk is full.
  e2e_wait_for 'guild: the dump entry could not be written to KORVENT.DMP; here it is:'
  e2e_wait_for '^ERROR CODE:5 DISK FULL'
  rmdir "$(e2e_run_dir)/KORVENT.DMP"
  [ -e "$(e2e_run_dir)/GUILD.FIX" ] || e2e_fail "the halt in a save left no repair mark"
  # The next start, without the limit, rebuilds the keys; both members are in the browse.
  e2e_start -k -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
  e2e_keys Enter
  e2e_wait_for 'ADAMS'
  e2e_wait_for 'BAKER'
  e2e_keys Escape
  e2e_wait_for 'Show BY NAME'
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
  local verdict
  verdict=$(cd "$(e2e_run_dir)" && "$GUILD" --check) || e2e_fail "not sound: $verdict"
}

e2e_scenario "a full disk halts saying so and loses nothing" full_disk
e2e_done
