#!/usr/bin/env bash
# Keys on a terminal that reports no modifiers, sent as the raw bytes such a terminal sends
# (tmux without extended keys passes them on as they are): F1 and Shift-F1 open the help
# window, which shows the fallback keys and gives the form back on Esc; Ctrl-J (LF) saves
# the form; Ctrl-^ then Esc leaves a form from its middle in one press, saving nothing.
# Argument 1: the guild binary.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
GUILD=${1:?usage: fallback_keys_e2e.sh path/to/guild}
GUILD=$(cd "$(dirname "$GUILD")" && pwd)/$(basename "$GUILD")
e2e_init

F1=(1b 4f 50)
SHIFT_F1=(1b 5b 31 3b 32 50)
ESC=(1b)
CTRL_J=(0a)
CTRL_CARET=(1e)

open_form() {
  e2e_start -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
  e2e_keys Enter
  e2e_wait_for 'Record will be Added'
}

help_shows_fallbacks_and_ctrl_j_saves() {
  open_form
  e2e_keys Enter
  e2e_text 'WILSON'
  local before
  before=$(e2e_screen)
  e2e_hex "${F1[@]}"
  e2e_wait_for 'Keys of this form'
  e2e_wait_for 'Ctrl-J or Ctrl-\^ Enter +save the form at once'
  e2e_wait_for 'Ctrl-\^ then Esc +leave without saving'
  e2e_hex "${ESC[@]}"
  e2e_wait_gone 'Keys of this form'
  [ "$(e2e_screen)" = "$before" ] || e2e_fail "the form did not come back as it was"
  # Shift-F1 in the memo: its own keys.
  e2e_keys Enter
  e2e_hex "${CTRL_J[@]}"
  e2e_wait_for 'BIRTHDAY'
  e2e_text '0704'
  e2e_keys Enter Enter
  e2e_hex "${SHIFT_F1[@]}"
  e2e_wait_for 'Keys of the memo'
  e2e_wait_for 'Ctrl-\^ then \+ +copy the character above'
  e2e_hex "${ESC[@]}"
  e2e_wait_gone 'Keys of the memo'
  # Ctrl-J: saved from the memo.
  e2e_hex "${CTRL_J[@]}"
  e2e_wait_gone 'Update GUILD'
  e2e_wait_for 'WILSON'
  e2e_keys Escape
  e2e_wait_for 'PRINT REPORTS'
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
  grep -qa 'WILSON' "$(e2e_run_dir)/GUILD.DAT" || e2e_fail "WILSON is not in GUILD.DAT"
}

ctrl_caret_esc_leaves_at_once() {
  open_form
  e2e_keys Enter
  e2e_text 'NOBODY'
  e2e_keys Enter
  e2e_text 'Ann'
  e2e_keys Enter
  e2e_hex "${CTRL_CARET[@]}" "${ESC[@]}"
  e2e_wait_gone 'Update GUILD'
  e2e_wait_for 'Show BY NAME'
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
  if grep -qa 'NOBODY' "$(e2e_run_dir)/GUILD.DAT"; then e2e_fail "the left form was saved"; fi
}

e2e_scenario "F1 shows the fallbacks; Ctrl-J saves" help_shows_fallbacks_and_ctrl_j_saves
e2e_scenario "Ctrl-^ then Esc leaves a form in one press" ctrl_caret_esc_leaves_at_once
e2e_done
