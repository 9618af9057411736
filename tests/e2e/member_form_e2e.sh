#!/usr/bin/env bash
# The member form in a real terminal: on an empty member file the browse by name opens the
# form at once; a member typed there is saved with the LF fallback for Ctrl-Enter (the pass
# stops at the empty birthday first), shows in the browse and is in the data file after the
# program ends. Argument 1: the guild binary.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
GUILD=${1:?usage: member_form_e2e.sh path/to/guild}
GUILD=$(cd "$(dirname "$GUILD")" && pwd)/$(basename "$GUILD")
e2e_init

add_first_member() {
  e2e_start -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
  e2e_keys Enter
  e2e_wait_for 'Update GUILD'
  e2e_wait_for 'Record will be Added'
  # Blank club, then the last and first names.
  e2e_keys Enter
  e2e_text 'WILSON'
  e2e_keys Enter
  e2e_text 'Ann'
  e2e_keys Enter
  e2e_wait_for '\(A\)'
  # LF is Ctrl-Enter: the pass stops in the birthday, which must be given.
  e2e_hex 0a
  e2e_text '0704'
  e2e_hex 0a
  e2e_wait_gone 'Update GUILD'
  e2e_wait_for 'WILSON'
  e2e_keys Escape
  e2e_end_from_main_menu
  # Last name (20), first name (20), first initial (1), as stored.
  grep -qaE 'WILSON {14}Ann {17}A' "$(e2e_run_dir)/GUILD.DAT" ||
    e2e_fail "the member's names and initial are not in GUILD.DAT"
}

e2e_scenario add_first_member add_first_member
e2e_done
