#!/usr/bin/env bash
# Stopping a printout that a command still takes, in a real terminal: a listing of 50000
# members to a command that reads 80 KB a second shows that the printer is still busy, and
# Ctrl-Esc (typed as Ctrl-^ then Esc) stops the command at once, short of the whole listing;
# the keys typed before it (Down, Enter) do nothing to the reports menu afterwards (no second
# listing starts). A command that never reads shows the same notice, keeps the keys from
# the menu, and Esc stops it.
# Argument 1: the guild binary.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
GUILD=${1:?usage: print_stop_e2e.sh path/to/guild}
GUILD=$(cd "$(dirname "$GUILD")" && pwd)/$(basename "$GUILD")
e2e_init
SEED="$E2E_DIR/seed"
BIN="$E2E_DIR/bin"
OUT="$E2E_DIR/out.prn"
RUNS="$E2E_DIR/runs"
mkdir -p "$BIN"

{
  echo 'Memo,Last name,First name,Middle initial,Club,Office held,Street,City,State,ZIP code,Home phone,Work phone,Date joined,Birthday,Spouse'
  for i in $(seq 100000 149999); do echo ",M$i,Ann,Q,,CLERK,1 Main St,Dover,DE,19901,,,,01-01,"; done
} > "$E2E_DIR/members.csv"
mkdir -p "$SEED"
"$GUILD" --data "$SEED" --import csv "$E2E_DIR/members.csv" >/dev/null 2>&1 ||
  e2e_fail "the members were not imported"

fake() {
  printf '#!/bin/sh\n%s\n' "$2" > "$BIN/$1"
  chmod +x "$BIN/$1"
}
# Each run notes its process id; the slow one reads 8 KB every 0.1 s (one read each).
fake slowprint 'echo $$ >> "$RUNS"
while :; do
  dd bs=8192 count=1 status=none > "$OUT.part"
  [ -s "$OUT.part" ] || exit 0
  cat "$OUT.part" >> "$OUT"
  sleep 0.1
done'
fake neverread 'echo $$ >> "$RUNS"; exec sleep 60'
ENV=(-e "PATH=$BIN:$PATH" -e "OUT=$OUT" -e "RUNS=$RUNS")

print_listing() {
  e2e_wait_for 'Show BY NAME'
  e2e_keys p p Enter
  e2e_wait_for 'Menu of Reports'
  e2e_keys Enter
}
_size() { stat -c %s "$OUT" 2>/dev/null || echo 0; }
_has_printed() { [ "$(_size)" -ge "$1" ]; }
_runs() { wc -l < "$RUNS" 2>/dev/null || echo 0; }
# Every run has ended: gone, or a zombie left to a parent that does not reap (the shell
# that ran the command is reaped by the program; its children go to init).
_all_ended() {
  local pid state
  while read -r pid; do
    state=$(sed -n 's/^[0-9]* (.*) \([A-Z]\).*/\1/p' "/proc/$pid/stat" 2>/dev/null)
    [ -z "$state" ] || [ "$state" = Z ] || return 1
  done < "$RUNS"
  return 0
}
quit_from_reports() {
  e2e_keys Escape
  e2e_wait_gone 'Menu of Reports'
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
  e2e_expect_stty_restored
}
# After the stop: the command ends within a second, the menu of reports is back without
# the notice, and no key typed meanwhile starts another listing.
expect_stopped_and_menu_untouched() {
  e2e_poll 2 _all_ended || e2e_fail "the command was not stopped"
  e2e_wait_gone 'still taking the printout'
  e2e_wait_for 'Menu of Reports'
  sleep 1
  [ "$(_runs)" = 1 ] || e2e_fail "a key typed during the printout started another one"
  e2e_screen | grep -q 'Printer off-line' && e2e_fail "a window came up after the stop"
  return 0
}

ctrl_esc_stops_a_long_listing() {
  rm -f "$OUT" "$RUNS"
  e2e_start -s "$SEED" "${ENV[@]}" -e "GUILD_PRINTER=|slowprint" -- "$GUILD"
  print_listing
  e2e_wait_for 'still taking the printout'
  e2e_wait_for '\|slowprint'
  e2e_poll "$E2E_TIMEOUT" _has_printed 100000 || e2e_fail "the command printed nothing"
  e2e_keys Down Enter
  e2e_hex 1e 1b
  expect_stopped_and_menu_untouched
  local printed
  printed=$(_size)
  # 50000 lines of a listing are more than 3 MB: the stop came well before the end.
  [ "$printed" -lt 2000000 ] || e2e_fail "the listing printed on to $printed bytes"
  sleep 0.5
  [ "$(_size)" = "$printed" ] || e2e_fail "the command printed on after the stop"
  quit_from_reports
}

esc_stops_a_command_that_never_reads() {
  rm -f "$OUT" "$RUNS"
  e2e_start -s "$SEED" "${ENV[@]}" -e "GUILD_PRINTER=|neverread" -- "$GUILD"
  print_listing
  e2e_wait_for 'still taking the printout'
  e2e_wait_for '\|neverread'
  e2e_keys Down Enter
  sleep 0.5
  e2e_wait_for 'still taking the printout'
  e2e_keys Escape
  expect_stopped_and_menu_untouched
  quit_from_reports
}

e2e_scenario "Ctrl-Esc stops a listing of 50000 members" ctrl_esc_stops_a_long_listing
e2e_scenario "Esc stops a command that never reads" esc_stops_a_command_that_never_reads
e2e_done
