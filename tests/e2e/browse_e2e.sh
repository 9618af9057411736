#!/usr/bin/env bash
# The member browse by name in a real terminal, over five members typed in through the form
# out of name order: the rows in name order at their columns, Down and Up moving the bar
# (Down past the last member completes the bar on the blank bottom row, and the bar comes
# back on the first row), a typed prefix locating a member, Enter opening the member in the
# form and Esc there leaving the page as it was, Esc and Ctrl-Esc back to the main menu,
# which stays live.
# Argument 1: the guild binary.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/seed_members.sh"
GUILD=${1:?usage: browse_e2e.sh path/to/guild}
GUILD=$(cd "$(dirname "$GUILD")" && pwd)/$(basename "$GUILD")
e2e_init
SEED="$E2E_DIR/seed"


# The last name under the bar: the bar is drawn light grey on black inside the black on
# light grey table area.
bar_name() {
  e2e_screen_colours | grep -o $'\e\\[37m\e\\[40m [A-Z]\\+' | head -n 1 | sed $'s/^\e\\[37m\e\\[40m //'
}
_bar_is() { [ "$(bar_name)" = "$1" ]; }
expect_bar() {
  e2e_poll "$E2E_TIMEOUT" _bar_is "$1" || e2e_fail "bar on [$(bar_name)], expected [$1]"
}
# The bar covers the whole row of the expected member, on the expected screen row.
expect_bar_row() {
  local row
  row=$(e2e_screen_colours | grep -n $'\e\\[37m\e\\[40m '"$2 " | cut -d: -f1 | head -n 1)
  [ "$row" = "$1" ] || e2e_fail "bar on row [$row], expected $1 for $2"
}
# The locator's text at row 4, column 33 (20 cells).
_locator_is() { [ "$(e2e_cells 4 33 20)" = "$(printf '%-20s' "$1")" ]; }
expect_locator() {
  e2e_poll "$E2E_TIMEOUT" _locator_is "$1" || e2e_fail "locator [$(e2e_cells 4 33 20)], expected [$1]"
}

open_browse() {
  e2e_start -s "$SEED" -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
  e2e_keys Enter
  e2e_wait_for 'LOCATE:'
  e2e_wait_for 'TAYLOR'
}

# Leaves the browse with Esc (bar, then the locator's stop, then the first stop); the main
# menu must take keys again: P moves its bar (black on light grey), Esc ends the program.
leave_and_quit() {
  e2e_keys Escape
  e2e_wait_gone 'LOCATE:'
  e2e_keys p
  e2e_poll "$E2E_TIMEOUT" _menu_bar_on 'PRINT MAILING LABELS' || e2e_fail "the main menu did not come back"
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
  e2e_expect_stty_restored
}
_menu_bar_on() { e2e_screen_colours | grep -q $'\e\\[30m\e\\[47m'"$1"; }

rows_in_name_order() {
  open_browse
  # Window of 70 columns centred: its column c is screen column c + 5.
  e2e_expect_cells 2 35 "Show BY NAME"
  e2e_expect_cells 4 26 "LOCATE:"
  e2e_expect_cells 5 10 "LAST NAME   FIRST,MIDDLE INTL  HOME#           WORK#"
  # Last name (20) at 10, first initial at 31, middle initial at 35, telephones at 41, 57.
  local rows=(
    "ADAMS               |M| |(302)555-0100|(000)000-0000"
    "JONES               |B| |(000)000-0000|(000)000-0000"
    "MILLER              |C|J|(000)000-0000|(503)555-0199"
    "SMITH               |J|Q|(217)555-0123|(217)555-9876"
    "TAYLOR              |D|R|(305)555-0142|(000)000-0000"
  )
  local i last fi mi home work
  for i in "${!rows[@]}"; do
    IFS='|' read -r last fi mi home work <<< "${rows[$i]}"
    e2e_expect_cells $((6 + i)) 10 "$last"
    e2e_expect_cells $((6 + i)) 31 "$fi"
    e2e_expect_cells $((6 + i)) 35 "$mi"
    e2e_expect_cells $((6 + i)) 41 "$home"
    e2e_expect_cells $((6 + i)) 57 "$work"
  done
  # The rest of the table is blank.
  for i in 11 16 22; do e2e_expect_cells "$i" 9 "$(printf '%62s' '')"; done
  e2e_expect_cells 23 18 "Ins to Add"
  e2e_expect_cells 23 52 "Enter to Change"
  e2e_expect_cells 24 18 "Del to Delete"
  e2e_expect_cells 24 51 "Ctrl-Esc to Exit"
  leave_and_quit
}

bar_moves() {
  open_browse
  expect_bar ADAMS
  expect_bar_row 6 ADAMS
  e2e_keys Down
  expect_bar JONES
  expect_bar_row 7 JONES
  e2e_keys Down Down
  expect_bar SMITH
  e2e_keys Up
  expect_bar MILLER
  expect_bar_row 8 MILLER
  # Up on the first row leaves the page as it is.
  e2e_keys Up Up
  expect_bar ADAMS
  e2e_keys Up
  expect_bar ADAMS
  e2e_expect_cells 6 10 "ADAMS"
  # Down from the last member runs over the blank rows; the bar comes back on row 1.
  e2e_keys Down Down Down Down
  expect_bar TAYLOR
  expect_bar_row 10 TAYLOR
  e2e_keys Down
  expect_bar ADAMS
  expect_bar_row 6 ADAMS
  e2e_expect_cells 10 10 "TAYLOR"
  leave_and_quit
}

locator_finds() {
  open_browse
  # S, M, I: the first name not below SMI; the page keeps its rows (fewer than 17 left).
  e2e_text 'SMI'
  expect_locator 'SMI'
  expect_bar SMITH
  expect_bar_row 9 SMITH
  e2e_expect_cells 6 10 "ADAMS"
  # Up inside the page is the bar's own movement: the locator keeps its text.
  e2e_keys Up
  expect_bar MILLER
  expect_locator 'SMI'
  # PgUp ends the bar; a key other than a character or Backspace empties the locator.
  e2e_keys PPage
  expect_locator ''
  e2e_expect_cells 6 10 "ADAMS"
  e2e_text 'J'
  expect_locator 'J'
  expect_bar JONES
  expect_bar_row 7 JONES
  # Backspace shortens the locator; an empty locator searches nothing.
  e2e_keys BSpace
  expect_locator ''
  expect_bar JONES
  # A prefix between two names finds the next one.
  e2e_text 'N'
  expect_locator 'N'
  expect_bar SMITH
  e2e_keys BSpace
  expect_locator ''
  # A prefix above every name gives the last page with the bar on the last member.
  e2e_text 'ZZ'
  expect_locator 'ZZ'
  expect_bar TAYLOR
  expect_bar_row 10 TAYLOR
  e2e_keys PPage
  expect_locator ''
  e2e_text 'MIL'
  expect_locator 'MIL'
  expect_bar MILLER
  expect_bar_row 8 MILLER
  leave_and_quit
}

enter_opens_form() {
  open_browse
  e2e_keys Down Down Down
  expect_bar SMITH
  e2e_keys Enter
  e2e_wait_for 'Record will be Changed'
  e2e_wait_for 'OFFICE HELD: TREASURER'
  e2e_wait_for 'HOMEPHON  : \(217\)555-0123'
  # Esc in the untouched club field leaves the form; the page and the bar are as they were.
  e2e_keys Escape
  e2e_wait_gone 'Update GUILD'
  expect_bar SMITH
  expect_bar_row 9 SMITH
  e2e_expect_cells 6 10 "ADAMS"
  e2e_expect_cells 10 10 "TAYLOR"
  leave_and_quit
}

# Ctrl-Esc (typed as Ctrl-^ then Esc) leaves the browse from the bar at once; the main menu
# comes back live with its bar where it was.
ctrl_esc_leaves() {
  open_browse
  e2e_keys Down
  expect_bar JONES
  e2e_hex 1e 1b
  e2e_wait_gone 'LOCATE:'
  e2e_poll "$E2E_TIMEOUT" _menu_bar_on 'Show BY NAME' || e2e_fail "the main menu did not come back"
  # Enter opens the browse again on its first page, the bar on the first row.
  e2e_keys Enter
  e2e_wait_for 'LOCATE:'
  expect_bar ADAMS
  expect_bar_row 6 ADAMS
  leave_and_quit
}

echo "-- seeding five members through the form"
seed_members "$GUILD" "$SEED"
e2e_scenario rows_in_name_order rows_in_name_order
e2e_scenario bar_moves bar_moves
e2e_scenario locator_finds locator_finds
e2e_scenario enter_opens_form enter_opens_form
e2e_scenario ctrl_esc_leaves ctrl_esc_leaves
e2e_done
