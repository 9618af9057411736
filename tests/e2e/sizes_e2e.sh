#!/usr/bin/env bash
# The roster on terminals of other sizes than 80 x 25: on 80 x 24 and on 80 x 23 (tmux with
# its status line on an 80 x 24 window) the view follows the bar and the fields, so the last
# item of the main menu, the bottom rows of the browse and the member form's save stop are
# all reached and seen; on 40 x 10, 50 x 12 and 60 x 15 the browse's bar stays on screen
# after every Down through 100 members, with the locator line while it fits, and the F1
# window is seen through with End and Home; on 120 x 40 the picture is centred with the rest
# blank.
# Argument 1: the guild binary.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
GUILD=${1:?usage: sizes_e2e.sh path/to/guild}
GUILD=$(cd "$(dirname "$GUILD")" && pwd)/$(basename "$GUILD")
e2e_init
SEED="$E2E_DIR/seed"
HUNDRED="$E2E_DIR/hundred"

# Eighteen members, one more than the browse's page of 17 rows: a last name and a birthday.
source "$here/seed_members.sh"
SEED_MEMBERS=()
for name in ALLEN BAKER CLARK DAVIS EVANS FOSTER GREEN HALL IRWIN JONES KING LEWIS MOORE NASH \
  OWEN PRICE QUINN REED; do
  SEED_MEMBERS+=("$name||||||||||0101")
done

screen_rows() { e2e_screen | wc -l; }
last_row() { e2e_screen | tail -n 1; }
_last_row_has() { last_row | grep -q -- "$1"; }
expect_last_row() {
  e2e_poll "$E2E_TIMEOUT" _last_row_has "$1" || e2e_fail "the last row [$(last_row)] lacks [$1]"
}
# The name under the browse's bar (light grey on black in the black on light grey table).
bar_name() {
  e2e_screen_colours | grep -o $'\e\\[37m\e\\[40m [A-Z]\\+' | head -n 1 | sed $'s/^\e\\[37m\e\\[40m //'
}
_bar_is() { [ "$(bar_name)" = "$1" ]; }
expect_bar() { e2e_poll "$E2E_TIMEOUT" _bar_is "$1" || e2e_fail "bar on [$(bar_name)], expected [$1]"; }
_menu_bar_on() { e2e_screen_colours | grep -q $'\e\\[30m\e\\[47m'"$1"; }
expect_menu_bar() {
  e2e_poll "$E2E_TIMEOUT" _menu_bar_on "$1" || e2e_fail "the menu bar is not on [$1]"
}

_frame_bottom_under_quit() {
  e2e_screen | grep -A1 '└────────┘' | tail -n 1 | grep -q '███████████████████████████████'
}

# The main menu's last item, Quit, on the picture's row 22, highlighted and chosen.
main_menu_last_item() {
  e2e_start "$@" -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
  [ "$(screen_rows)" -lt 25 ] || e2e_fail "the terminal is not smaller than 25 rows"
  if e2e_screen | grep -q 'needs a terminal'; then e2e_fail "the size screen is shown"; fi
  e2e_keys Up
  expect_menu_bar ' *Quit'
  # The frame's bottom (picture row 24) comes into view with the last item, under its box.
  e2e_poll "$E2E_TIMEOUT" _frame_bottom_under_quit || e2e_fail "the frame's bottom is not in view"
  e2e_wait_for 'PRINT REPORTS'
  e2e_keys Enter
  e2e_wait_exit
  e2e_expect_rc 0
  e2e_expect_stty_restored
}

# The browse's bar down to the page's last row (picture row 22), with the key legend of rows
# 23-24 in view; then Ins, the member form, through every field to its save stop.
browse_and_form() {
  e2e_start -s "$SEED" "$@" -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
  e2e_keys Enter
  e2e_wait_for 'LOCATE:'
  expect_bar ALLEN
  local i
  for i in $(seq 1 16); do e2e_keys Down; done
  expect_bar QUINN
  e2e_wait_for 'Ctrl-Esc to Exit'
  e2e_wait_for 'QUINN'
  # The form: the name, then Enter through every field; the memo's six rows bring the
  # frame's bottom row (picture row 25) into view.
  e2e_keys IC
  e2e_wait_for 'Record will be Added'
  e2e_keys Enter
  e2e_text ZED
  for i in $(seq 1 11); do e2e_keys Enter; done
  e2e_text 0202
  e2e_keys Enter Enter
  expect_last_row '╚═════'
  e2e_wait_for 'BIRTHDAY  : 0202'
  # Enter on the memo's six rows, then the save stop writes the member.
  for i in $(seq 1 6); do e2e_keys Enter; done
  e2e_wait_gone 'Update GUILD'
  e2e_wait_for 'ZED'
  e2e_keys Escape
  e2e_wait_for 'PRINT REPORTS'
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
  grep -qa 'ZED ' "$(e2e_run_dir)/GUILD.DAT" || e2e_fail "ZED is not in GUILD.DAT"
}

# The folder of 100 members M001-M100, imported.
seed_hundred() {
  mkdir -p "$HUNDRED"
  { echo 'Last name,Birthday'; seq -f 'M%03g,0704' 1 100; } >"$E2E_DIR/hundred.csv"
  "$GUILD" --data "$HUNDRED" --import csv "$E2E_DIR/hundred.csv" >/dev/null 2>&1 ||
    e2e_fail "the 100 members could not be imported"
}

# The member under the bar, cut at the left as a narrow view may show it.
hundred_bar() {
  e2e_screen_colours | grep -Eo $'\e\\[37m\e\\[40m ?M[0-9]{3}' | head -n 1 | grep -o 'M[0-9]*'
}
_hundred_bar_is() { [ "$(hundred_bar)" = "$1" ]; }
locator_shown() { e2e_screen | grep -q 'LOCATE:'; }

# Down from M001 to M100, the bar on screen after each; the locator line with it as long as
# rows 4 to the bar's row fit (the bar starts on row 6 and stays on the page's last row, 22,
# once the page scrolls); then Down past the last member leaves the bar on M100.
small_browse() {
  local cols=$1 rows=$2 i
  e2e_start -s "$HUNDRED" -x "$cols" -y "$rows" -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
  e2e_keys Enter
  e2e_wait_for 'LOCATE:'
  e2e_poll "$E2E_TIMEOUT" _hundred_bar_is M001 || e2e_fail "bar on [$(hundred_bar)], expected M001"
  for i in $(seq 2 100); do
    e2e_keys Down
    local want
    want=$(printf 'M%03d' "$i")
    e2e_poll "$E2E_TIMEOUT" _hundred_bar_is "$want" ||
      e2e_fail "after Down $((i - 1)) at $cols x $rows: bar on [$(hundred_bar)], expected $want"
    local bar_row=$((i + 5 > 22 ? 22 : i + 5))
    if [ $((bar_row - 4 + 1)) -le "$rows" ] && ! locator_shown; then
      e2e_fail "at $cols x $rows with the bar on row $bar_row the locator line is not shown"
    fi
  done
  e2e_keys Down
  e2e_wait_for 'Del to Delete'
  _hundred_bar_is M100 || e2e_fail "bar on [$(hundred_bar)] after the last Down"
  e2e_keys Escape
  e2e_end_from_main_menu
}

# The F1 window, taller and wider than a 40 x 10 terminal: its top first, End brings its last
# line (Esc to close it) and its frame's bottom into view, Right what the keys do and Left the
# keys again, Home its title; Esc gives the menu back.
small_help() {
  e2e_start -x 40 -y 10 -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
  e2e_keys F1
  e2e_wait_for 'Keys of this'
  e2e_wait_for 'arrows, Tab, Shift-Tab'
  if e2e_screen | grep -q 'close this help'; then e2e_fail "the whole window fits 10 rows?"; fi
  e2e_keys End
  e2e_wait_for 'Esc +close this'
  e2e_wait_for '╚════'
  # Right: what the keys do, whole; Left: the keys again.
  e2e_keys Right
  e2e_wait_for '^ *Alt-letter \(if Alt types á here: README\)'
  e2e_keys Left
  e2e_wait_for 'Esc +close this'
  e2e_keys Home
  e2e_wait_for 'Keys of this'
  e2e_keys Escape
  e2e_wait_gone 'Keys of this'
  e2e_end_from_main_menu
}

centred() {
  e2e_start -x 120 -y 40 -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
  local screen
  screen=$(e2e_screen)
  # Rows 8-32, columns 21-100 hold the picture; the rest is blank.
  local r
  for r in 1 7 33 40; do
    [ -z "$(sed -n "${r}p" <<< "$screen" | tr -d ' ')" ] || e2e_fail "row $r is not blank"
  done
  for r in 8 32; do
    sed -n "${r}p" <<< "$screen" | grep -q '^ \{20\}▓▓▓▓▓' ||
      e2e_fail "row $r does not start at column 21"
  done
  # "Show BY NAME" is at row 6, column 36 of the picture.
  local line
  line=$(sed -n 13p <<< "$screen")
  [ "$(LC_ALL=C.UTF-8 bash -c 'l=$1; printf "%s" "${l:55:12}"' _ "$line")" = "Show BY NAME" ] ||
    e2e_fail "the menu is not where centring puts it: [$line]"
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
}

e2e_scenario "seed eighteen members" seed_members "$GUILD" "$SEED"
e2e_scenario "80 x 24: the main menu's last item" main_menu_last_item -x 80 -y 24
e2e_scenario "80 x 23 with tmux's status line: the main menu's last item" main_menu_last_item -t -x 80 -y 24
e2e_scenario "80 x 24: browse bottom rows and the form's save stop" browse_and_form -x 80 -y 24
e2e_scenario "80 x 23 with tmux's status line: browse and form" browse_and_form -t -x 80 -y 24
e2e_scenario "100 members imported" seed_hundred
for size in 40x10 50x12 60x15; do
  e2e_scenario "$size: the bar on screen after every Down through 100 members" \
    small_browse "${size%x*}" "${size#*x}"
done
e2e_scenario "40 x 10: the F1 window moved through with End and Home" small_help
e2e_scenario "120 x 40: centred" centred
e2e_done
