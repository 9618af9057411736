#!/usr/bin/env bash
# Printouts in a real terminal, over five members typed in through the form out of name
# order, with GUILD_PRINTER naming a file in the run folder: the listing by name from the
# menu of reports and the mailing labels in name and in ZIP-code order from the labels
# menu. The file's
# bytes are compared in full with the start CR, the page header, one detail or label per
# member, the closing CR and the end of the page. After each printout the menu is back and
# live, Esc leads to the main menu and Esc there ends the program with exit code 0.
# Argument 1: the guild binary.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/seed_members.sh"
GUILD=${1:?usage: print_e2e.sh path/to/guild}
GUILD=$(cd "$(dirname "$GUILD")" && pwd)/$(basename "$GUILD")
e2e_init
SEED="$E2E_DIR/seed"
OUT="$E2E_DIR/run/PRINTOUT.PRN"
EXPECTED="$E2E_DIR/expected.prn"

CR=$'\r'
LF=$'\n'
FF=$'\f'
blanks() { printf '%*s' "$1" ''; }
# A text left-aligned in a field of the given width.
pad() { printf '%-*s' "$2" "$1"; }

# The menu item under the bar: the main menu and the menu of reports draw it black on light
# grey; the labels menu, whose items are black on light grey, in the reverse.
BAR_DARK=$'\e\\[30m\e\\[47m'
BAR_LIGHT=$'\e\\[37m\e\\[40m'
_menu_bar_on() { e2e_screen_colours | grep -q "$1$2"; }
expect_menu_bar() {
  e2e_poll "$E2E_TIMEOUT" _menu_bar_on "$BAR_DARK" "$1" || e2e_fail "the bar is not on [$1]"
}
expect_labels_bar() {
  e2e_poll "$E2E_TIMEOUT" _menu_bar_on "$BAR_LIGHT" "$1" || e2e_fail "the bar is not on [$1]"
}

_size_is() { [ -f "$OUT" ] && [ "$(stat -c %s "$OUT")" -ge "$1" ]; }
# Waits until the printout has (at least) the expected length, then compares every byte.
expect_printout() {
  local want
  want=$(stat -c %s "$EXPECTED")
  e2e_poll "$E2E_TIMEOUT" _size_is "$want" ||
    e2e_fail "the printout has $(stat -c %s "$OUT" 2>/dev/null || echo no) bytes, expected $want"
  if ! cmp "$EXPECTED" "$OUT" >&2; then
    echo "---- expected ----" >&2
    od -c "$EXPECTED" >&2
    echo "---- printed ----" >&2
    od -c "$OUT" >&2
    e2e_fail "the printout differs"
  fi
}

# Leaves the menu whose text is $1 with Esc; the main menu must take keys again: P moves its
# bar from the item that opened the menu to the other item starting with P ($2), Esc ends
# the program.
leave_and_quit() {
  e2e_keys Escape
  e2e_wait_gone "$1"
  e2e_keys p
  expect_menu_bar "$2"
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
  e2e_expect_stty_restored
}

# Listing by name: the members in name order (last, first, middle initial, office held).
LISTED=(
  "ADAMS|Mary||PRESIDENT"
  "JONES|Bob||"
  "MILLER|Carol|J|SECRETARY"
  "SMITH|John|Q|TREASURER"
  "TAYLOR|Dan|R|MEMBER"
)

listing_by_name() {
  local header detail footer body="" line last first m pos
  header="${LF}${CR}$(blanks 17)Print BY NAME/OFFICE HELD${LF}${LF}${CR}$(blanks 7)"
  header+="LAST NAME, FIRST, MIDDLE INTL  OFFICE HELD${CR}${LF}${LF}${LF}${CR}"
  [ "${#header}" = 101 ] || e2e_fail "expected header of ${#header} bytes"
  for line in "${LISTED[@]}"; do
    IFS='|' read -r last first m pos <<< "$line"
    detail="${LF}${CR}$(blanks 6)$(pad "$last" 20) ${first:0:1} ,  $(pad "$m" 1)   "
    detail+="$(pad "$pos" 15)${CR}${LF}${LF}${LF}${LF}${CR}"
    [ "${#detail}" = 59 ] || e2e_fail "expected detail of ${#detail} bytes"
    body+=$detail
  done
  footer="${LF}${CR}$(blanks 64)PAGE   1${CR}${LF}${CR}${FF}${CR}"
  [ "${#footer}" = 79 ] || e2e_fail "expected footer of ${#footer} bytes"
  # Start CR, header, five details (25 of the 51 body lines), closing CR, then the close:
  # CR, line feeds up to the body lines, the footer with its form feed.
  local advance
  advance=$(blanks $((51 - 25)))
  advance=${advance// /$LF}
  printf '%s' "${CR}${header}${body}${CR}${CR}${advance}${footer}" > "$EXPECTED"

  e2e_start -s "$SEED" -e "GUILD_PRINTER=$OUT" -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
  e2e_keys p p
  expect_menu_bar 'PRINT REPORTS'
  e2e_keys Enter
  e2e_wait_for 'Menu of Reports'
  expect_menu_bar 'Print BY NAME'
  e2e_keys Enter
  expect_printout
  # The detail line of one member, column by column, as a check on the comparison itself.
  grep -qa "^${CR}      SMITH                J ,  Q   TREASURER      ${CR}\$" "$OUT" ||
    e2e_fail "no detail line for SMITH"
  # Back on the menu of reports, the highlight on the listing just printed.
  expect_menu_bar 'Print BY NAME'
  e2e_keys Down
  expect_menu_bar 'Print BY OFFICE HELD'
  leave_and_quit 'Menu of Reports' 'PRINT MAILING LABELS'
  # Nothing more was printed after the listing.
  cmp -s "$EXPECTED" "$OUT" || e2e_fail "the printout changed after the listing"
}

# Labels in name order (first, last, street, city, state, ZIP code).
LABELLED=(
  "Mary|ADAMS|4 Elm Ave|Dover|DE|19901"
  "Bob|JONES|77 Main St|Austin|TX|73301"
  "Carol|MILLER|9 Pine Rd|Salem|OR|97301"
  "John|SMITH|12 Oak St|Springfield|IL|62701"
  "Dan|TAYLOR|5 Bay Ln|Miami|FL|33101"
)

labels_by_name() {
  local body="" label line first last street city state zip
  for line in "${LABELLED[@]}"; do
    IFS='|' read -r first last street city state zip <<< "$line"
    label="$(pad "$first  $last" 50)${LF}${CR}$(pad "$street" 20)${LF}${CR}"
    label+="$(pad "$city" 20)   $(pad "$state" 2)  $(pad "$zip" 10)${CR}${LF}${LF}${LF}${LF}${CR}"
    [ "${#label}" = 117 ] || e2e_fail "expected label of ${#label} bytes"
    body+=$label
  done
  # Start CR, the header's CR, the labels, the closing CR, the close's CR and the footer's.
  printf '%s' "${CR}${CR}${body}${CR}${CR}${CR}" > "$EXPECTED"

  e2e_start -s "$SEED" -e "GUILD_PRINTER=$OUT" -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
  e2e_keys p
  expect_menu_bar 'PRINT MAILING LABELS'
  e2e_keys Enter
  e2e_wait_for 'LABELS BY ALPHABETICAL ORDER'
  expect_labels_bar 'LABELS BY ALPHABETICAL ORDER'
  e2e_keys Enter
  expect_printout
  grep -qa "^${CR}Springfield            IL  62701     ${CR}\$" "$OUT" ||
    e2e_fail "no city line for SMITH"
  ! grep -qa "$FF" "$OUT" || e2e_fail "labels printed a form feed"
  expect_labels_bar 'LABELS BY ALPHABETICAL ORDER'
  e2e_keys Down
  expect_labels_bar ' LABELS BY ZIPCODE ORDER'
  leave_and_quit 'LABELS BY ALPHABETICAL ORDER' 'PRINT REPORTS'
  cmp -s "$EXPECTED" "$OUT" || e2e_fail "the printout changed after the labels"
}

# Labels in ZIP-code order: two blanks between city and state, so state and ZIP code stand
# one column further left than in name order.
ZIPPED=(
  "Mary|ADAMS|4 Elm Ave|Dover|DE|19901"
  "Dan|TAYLOR|5 Bay Ln|Miami|FL|33101"
  "John|SMITH|12 Oak St|Springfield|IL|62701"
  "Bob|JONES|77 Main St|Austin|TX|73301"
  "Carol|MILLER|9 Pine Rd|Salem|OR|97301"
)

labels_by_zip() {
  local body="" label line first last street city state zip
  for line in "${ZIPPED[@]}"; do
    IFS='|' read -r first last street city state zip <<< "$line"
    label="$(pad "$first  $last" 50)${LF}${CR}$(pad "$street" 20)${LF}${CR}"
    label+="$(pad "$city" 20)  $(pad "$state" 2)  $(pad "$zip" 10)${CR}${LF}${LF}${LF}${LF}${CR}"
    [ "${#label}" = 116 ] || e2e_fail "expected label of ${#label} bytes"
    body+=$label
  done
  printf '%s' "${CR}${CR}${body}${CR}${CR}${CR}" > "$EXPECTED"

  e2e_start -s "$SEED" -e "GUILD_PRINTER=$OUT" -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
  e2e_keys p
  expect_menu_bar 'PRINT MAILING LABELS'
  e2e_keys Enter
  e2e_wait_for 'LABELS BY ZIPCODE ORDER'
  e2e_keys Down
  expect_labels_bar ' LABELS BY ZIPCODE ORDER'
  e2e_keys Enter
  expect_printout
  grep -qa "^${CR}Springfield           IL  62701     ${CR}\$" "$OUT" ||
    e2e_fail "no city line for SMITH"
  expect_labels_bar ' LABELS BY ZIPCODE ORDER'
  leave_and_quit 'LABELS BY ALPHABETICAL ORDER' 'PRINT REPORTS'
}

echo "-- seeding five members through the form"
seed_members "$GUILD" "$SEED"
e2e_scenario listing_by_name listing_by_name
e2e_scenario labels_by_name labels_by_name
e2e_scenario labels_by_zip labels_by_zip
e2e_done
