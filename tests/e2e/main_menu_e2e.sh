#!/usr/bin/env bash
# The main menu in a real terminal: its texts at their places, letters moving the bar, the
# wrap, Esc and Ctrl-Esc ending the program with the terminal given back, Ctrl-Enter
# choosing. Every key scenario runs twice: with tmux's defaults (Ctrl-Enter and Ctrl-Esc
# only through the fallback keys) and with extended keys on (they arrive as themselves).
# Argument 1: the guild binary.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
GUILD=${1:?usage: main_menu_e2e.sh path/to/guild}
GUILD=$(cd "$(dirname "$GUILD")" && pwd)/$(basename "$GUILD")
e2e_init

MODE=()  # tmux options of the current pass

start_menu() {
  e2e_start "${MODE[@]+"${MODE[@]}"}" -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
}

# The text of the item under the bar: the cells drawn black on light grey.
highlighted() {
  e2e_screen_colours | grep -o $'\e\\[30m\e\\[47m[^\e]*' | head -n 1 | sed $'s/^\e\\[30m\e\\[47m//'
}
_highlight_is() { [ "$(highlighted | sed 's/ *$//')" = "$1" ]; }
expect_highlight() {
  e2e_poll "$E2E_TIMEOUT" _highlight_is "$1" ||
    e2e_fail "highlighted [$(highlighted)], expected [$1]"
}


layout() {
  start_menu
  expect_highlight "Show BY NAME"
  e2e_expect_cells 6 36 "Show BY NAME"
  e2e_expect_cells 8 33 "Show BY OFFICE HELD"
  e2e_expect_cells 10 33 "Show BY DATE JOINED"
  e2e_expect_cells 12 34 "Show BY BIRTHDAY"
  e2e_expect_cells 14 30 "Show BY CLUB (ORGANIZATION)"
  e2e_expect_cells 16 31 "Update CLUB (ORGANIZATION)"
  e2e_expect_cells 18 33 "PRINT MAILING LABELS"
  e2e_expect_cells 20 37 "PRINT REPORTS"
  e2e_expect_cells 22 42 "Quit"
  e2e_expect_cells 7 9 "Use arrow keys"
  e2e_expect_cells 13 12 "Press ENTER"
  e2e_expect_cells 4 65 "$(date +%_m/%d/%y)"
  e2e_expect_cells 21 39 "┌────────┐"
  e2e_expect_cells 1 1 "▓▓▓▓▓"
  # The panel is bright white on blue, the shading on the left bright white on cyan.
  local row8
  row8=$(e2e_screen_colours | sed -n 8p)
  case "$row8" in
    $'\e[97m\e[46m'*$'\e[44m    Show BY OFFICE HELD'*) ;;
    *) e2e_fail "row 8 is not bright white on cyan, then on blue: $(printf %q "$row8")" ;;
  esac
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
  e2e_expect_stty_restored
  e2e_expect_primary_screen 'Show BY NAME'
  local f
  for f in GUILD.DAT GUILD.K01 GUILD.K06 GUILD.MEM ORGANZTN.DAT ORGANZTN.K01; do
    [ -f "$(e2e_run_dir)/$f" ] || e2e_fail "$f was not created"
  done
}

letters_and_wrap() {
  start_menu
  e2e_keys p
  expect_highlight "PRINT MAILING LABELS"
  e2e_keys P
  expect_highlight "PRINT REPORTS"
  e2e_keys Down
  expect_highlight "Quit"
  e2e_keys Down
  expect_highlight "Show BY NAME"
  e2e_keys Up
  expect_highlight "Quit"
  e2e_keys Home
  expect_highlight "Show BY NAME"
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
}

quit_item() {
  start_menu
  e2e_keys q
  expect_highlight "Quit"
  e2e_keys Enter
  e2e_wait_exit
  e2e_expect_rc 0
  e2e_expect_stty_restored
}

# Ctrl-Esc: C-Escape where the terminal passes it on, else the fallback prefix Ctrl-^ then Esc.
ctrl_esc() {
  start_menu
  e2e_keys Down Down
  expect_highlight "Show BY DATE JOINED"
  if [ "$EXTENDED" = 1 ]; then e2e_keys C-Escape; else e2e_hex 1e 1b; fi
  e2e_wait_exit
  e2e_expect_rc 0
  e2e_expect_stty_restored
}

# Ctrl-Enter chooses the highlighted item as Enter does. The member browses are not built
# yet: choosing one halts with "PROCEDURE OR FUNCTION NOT FOUND" naming it.
ctrl_enter() {
  start_menu
  e2e_keys Down Down
  expect_highlight "Show BY DATE JOINED"
  if [ "$EXTENDED" = 1 ]; then e2e_keys C-Enter; else e2e_keys C-j; fi
  # The browse by date joined opens on an empty member file, so the member form comes up at
  # once to add one; leaving it adds nothing and the browse ends back on the menu.
  e2e_wait_for 'Update GUILD'
  e2e_keys Escape
  e2e_wait_gone 'Update GUILD'
  # The browse's frame (a row of 55 full blocks) is gone too.
  e2e_wait_gone '████████████████████████████████████████'
  expect_highlight "Show BY DATE JOINED"
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
  e2e_expect_stty_restored
}

for EXTENDED in 0 1; do
  if [ "$EXTENDED" = 1 ]; then MODE=(-o extended-keys=on); tag=" (extended keys)"; else MODE=(); tag=""; fi
  e2e_scenario "main menu layout$tag" layout
  e2e_scenario "letters and wrap$tag" letters_and_wrap
  e2e_scenario "Quit$tag" quit_item
  e2e_scenario "Ctrl-Esc$tag" ctrl_esc
  e2e_scenario "Ctrl-Enter$tag" ctrl_enter
done
e2e_done
