#!/usr/bin/env bash
# Long work in a real terminal: Ctrl-C typed (the raw byte 03) while a long listing prints
# brings the program-stop window up before the listing ends, and Esc there ends the program
# with the printout cut short; Enter instead lets the listing run on to the same bytes as a
# listing without the break. The 20000 members come in through the import job.
# Argument 1: the guild binary.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
GUILD=${1:?usage: long_work_e2e.sh path/to/guild}
GUILD=$(cd "$(dirname "$GUILD")" && pwd)/$(basename "$GUILD")
e2e_init
SEED="$E2E_DIR/seed"
OUT="$E2E_DIR/run/PRINTOUT.PRN"

{
  echo 'Memo,Last name,First name,Middle initial,Club,Office held,Street,City,State,ZIP code,Home phone,Work phone,Date joined,Birthday,Spouse'
  for i in $(seq 10000 29999); do echo ",M$i,Ann,Q,,CLERK,1 Main St,Dover,DE,19901,,,,01-01,"; done
} > "$E2E_DIR/members.csv"
mkdir -p "$SEED"
"$GUILD" --data "$SEED" --import csv "$E2E_DIR/members.csv" >/dev/null 2>&1 ||
  e2e_fail "the members were not imported"

# From the main menu to the menu of reports, then Enter on its first item: the listing by
# name.
start_listing() {
  e2e_start -s "$SEED" -e "GUILD_PRINTER=$OUT" -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
  e2e_keys p p Enter
  e2e_wait_for 'Menu of Reports'
  e2e_keys Enter
}
_printed_size() { stat -c %s "$OUT" 2>/dev/null || echo 0; }
_size_stays() {
  local a b
  a=$(_printed_size)
  sleep 0.3
  b=$(_printed_size)
  [ "$a" = "$b" ] && [ "$a" -gt 0 ]
}

whole_listing() {
  start_listing
  e2e_poll 60 _size_stays || e2e_fail "the listing did not end"
  e2e_wait_for 'Menu of Reports'
  cp "$OUT" "$E2E_DIR/whole.prn"
  e2e_keys Escape
  e2e_wait_for 'Show BY NAME'
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
}

ctrl_c_then_esc() {
  rm -f "$OUT"
  start_listing
  e2e_hex 03
  e2e_wait_for 'Program Stop'
  e2e_wait_for 'Ctrl-Break'
  local at_window whole
  at_window=$(_printed_size)
  whole=$(stat -c %s "$E2E_DIR/whole.prn")
  [ "$at_window" -gt 0 ] || e2e_fail "the window came before the listing started"
  [ "$at_window" -lt "$whole" ] || e2e_fail "the window came after the listing ($at_window of $whole bytes)"
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
  e2e_expect_stty_restored
  local printed
  printed=$(_printed_size)
  [ "$printed" -lt "$whole" ] || e2e_fail "the listing went on to the end after Esc"
  cmp -n "$printed" "$OUT" "$E2E_DIR/whole.prn" >/dev/null || e2e_fail "the cut listing differs"
}

ctrl_c_then_enter() {
  rm -f "$OUT"
  start_listing
  e2e_hex 03
  e2e_wait_for 'Program Stop'
  e2e_keys Enter
  e2e_wait_gone 'Program Stop'
  e2e_poll 60 _size_stays || e2e_fail "the listing did not end"
  e2e_wait_for 'Menu of Reports'
  cmp "$OUT" "$E2E_DIR/whole.prn" >&2 || e2e_fail "the listing after Enter differs"
  e2e_keys Escape
  e2e_wait_for 'Show BY NAME'
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
}

e2e_scenario "a whole listing of 20000 members" whole_listing
e2e_scenario "Ctrl-C during the listing, Esc" ctrl_c_then_esc
e2e_scenario "Ctrl-C during the listing, Enter" ctrl_c_then_enter
e2e_done
