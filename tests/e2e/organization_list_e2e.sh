#!/usr/bin/env bash
# The organization list from the main menu in a real terminal: on an empty file the form
# opens at once; organizations added with Enter and Ins show in name order; Del asks before
# deleting and Esc keeps the organization; the names are there again after a restart on the
# same files.
# Argument 1: the guild binary.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
GUILD=${1:?usage: organization_list_e2e.sh path/to/guild}
GUILD=$(cd "$(dirname "$GUILD")" && pwd)/$(basename "$GUILD")
e2e_init

open_list() {
  e2e_wait_for 'Show BY NAME'
  e2e_keys Down Down Down Down Down Enter
}

# The row numbers of the list lines showing each name, in screen order.
rows_of() { e2e_screen | grep -n -E "$1" | cut -d: -f1 | head -n 1; }
_in_order() {
  local a b
  a=$(rows_of "$1")
  b=$(rows_of "$2")
  [ -n "$a" ] && [ -n "$b" ] && [ "$a" -lt "$b" ]
}
_bar_on() { e2e_screen_colours | grep -q $'\e\\[30m\e\\[47m'"$1"; }
# Leaves the list with Esc: the main menu shows again; Esc there ends the program.
leave_list_and_quit() {
  e2e_keys Escape
  e2e_wait_gone 'CHANGE CLUB'
  # The menu is live: P moves its bar (drawn black on light grey).
  e2e_keys p
  e2e_poll "$E2E_TIMEOUT" _bar_on 'PRINT MAILING LABELS' || e2e_fail "the main menu did not come back"
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
}
expect_order() {
  e2e_poll "$E2E_TIMEOUT" _in_order "$1" "$2" || e2e_fail "[$1] is not shown above [$2]"
}

# First run: an empty organization file.
e2e_start -- "$GUILD"
open_list
e2e_wait_for 'CLUB :'
e2e_text 'ROTARY'
e2e_keys Enter
e2e_wait_for 'CHANGE CLUB \(ORGANIZATION\)'
e2e_wait_for 'ROTARY'
e2e_wait_gone 'CLUB :'
e2e_keys IC
e2e_wait_for 'CLUB :'
e2e_text 'Elks Lodge'
e2e_keys Enter
e2e_wait_gone 'CLUB :'
expect_order 'Elks Lodge' 'ROTARY'
# Del on the bar (the new name) asks first; Esc there deletes nothing.
e2e_keys DC
e2e_wait_for 'Press Enter to Delete'
e2e_keys Escape
e2e_wait_gone 'Press Enter to Delete'
expect_order 'Elks Lodge' 'ROTARY'
leave_list_and_quit

# Second run on the same files: both names, in name order; Del and Enter delete one.
e2e_start -k -- "$GUILD"
open_list
e2e_wait_for 'CHANGE CLUB \(ORGANIZATION\)'
expect_order 'Elks Lodge' 'ROTARY'
e2e_keys Down DC
e2e_wait_for 'Press Enter to Delete'
e2e_keys Enter
e2e_wait_gone 'ROTARY'
e2e_wait_for 'Elks Lodge'
leave_list_and_quit
echo "organization list: passed"
