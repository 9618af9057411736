#!/usr/bin/env bash
# Every signal whose default action would end the program without a fault (SIGTERM, SIGHUP,
# SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGSTKFLT, SIGIO, SIGPWR and
# the real-time signals) ends the roster through its shutdown steps: exit code 255, the
# terminal settings and the primary screen back, and the files closed cleanly, so a run that
# saved a member leaves no repair mark and the next start opens without a rebuild.
# Argument 1: the guild binary.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
GUILD=${1:?usage: signals_e2e.sh path/to/guild}
GUILD=$(cd "$(dirname "$GUILD")" && pwd)/$(basename "$GUILD")
e2e_init

# Saves one member through the form (the browse by name of an empty file opens it).
save_member() {
  e2e_keys Enter
  e2e_type_member "$1"
  e2e_wait_gone 'Update GUILD'
  e2e_wait_for "$1"
}

ended_by() {
  local sig=$1
  e2e_start -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
  save_member "SIG${sig//[^A-Z0-9]/}"
  [ -e "$(e2e_run_dir)/GUILD.FIX" ] || e2e_fail "no repair mark while the roster runs"
  e2e_signal "$sig"
  e2e_wait_exit
  e2e_expect_rc 255
  e2e_expect_stty_restored
  e2e_expect_primary_screen 'Show BY'
  [ ! -e "$(e2e_run_dir)/GUILD.FIX" ] || e2e_fail "SIG$sig left the repair mark"
  (cd "$(e2e_run_dir)" && "$GUILD" --check > /dev/null) || e2e_fail "files not sound after SIG$sig"
}

for sig in TERM QUIT USR1 USR2 ALRM VTALRM PROF XCPU STKFLT IO PWR RTMIN RTMIN+7 RTMAX; do
  e2e_scenario "SIG$sig ends the roster cleanly" ended_by "$sig"
done
e2e_done
