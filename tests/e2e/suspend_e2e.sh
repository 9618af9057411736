#!/usr/bin/env bash
# Ctrl-Z suspends the roster as it does every terminal program: typed as the raw byte a
# terminal sends (1A), it gives the terminal back to the shell (the shell's screen, not the
# roster's alternate screen), the job is stopped, and fg brings the roster back with its
# picture drawn again and its keys live. Started without job control (from a script, here
# tmux running it directly: nothing could continue a stop), Ctrl-Z and SIGTSTP leave the
# roster as it is: it keeps the terminal (no restore written, raw mode and the alternate
# screen on), rings the bell for Ctrl-Z, and its keys stay live. Argument 1: the guild binary.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

GUILD=${1:?usage: suspend_e2e.sh path/to/guild}
GUILD=$(cd "$(dirname "$GUILD")" && pwd)/$(basename "$GUILD")

e2e_init

alternate_on() { tmux -L "$E2E_SOCKET" display -p -t "$E2E_SESSION" '#{alternate_on}'; }
_alternate_is() { [ "$(alternate_on)" = "$1" ]; }
# The roster started from the interactive shell: the shell's only child.
roster_pid() { ps -o pid= --ppid "$(e2e_pid)" | tr -d ' ' | head -n 1; }
_roster_state_is() { ps -o stat= -p "$(roster_pid)" 2>/dev/null | grep -q "^$1"; }

ctrl_z_suspends_and_fg_redraws() {
  # An interactive shell with job control, as a user has.
  e2e_start -e PS1='shell$ ' -- bash --norc --noprofile -i
  e2e_wait_for 'shell\$'
  e2e_text "echo before-roster"
  e2e_keys Enter
  e2e_wait_for '^before-roster'
  e2e_text "$GUILD"
  e2e_keys Enter
  e2e_wait_for 'Show BY NAME'
  e2e_hex 1a
  e2e_poll "$E2E_TIMEOUT" _roster_state_is T || e2e_fail "Ctrl-Z did not stop the roster"
  e2e_wait_for 'Stopped'
  e2e_poll "$E2E_TIMEOUT" _alternate_is 0 || e2e_fail "the roster kept the alternate screen"
  e2e_wait_for '^before-roster'
  # The shell's own terminal settings while the roster is stopped: echo and line editing on.
  e2e_text "stty -a | tr ' ' '\\n' | grep -xE 'echo|icanon|isig' | sort | tr '\\n' ' '; echo"
  e2e_keys Enter
  e2e_wait_for '^echo icanon isig'
  e2e_text "fg"
  e2e_keys Enter
  # The alternate screen starts empty: the menu is there only because it was drawn again.
  e2e_wait_for 'Show BY NAME'
  e2e_poll "$E2E_TIMEOUT" _alternate_is 1 || e2e_fail "the roster did not take the screen back"
  _roster_state_is S || _roster_state_is R || e2e_fail "the roster is not running after fg"
  # Keys reach it again: Esc in the main menu ends the program and the shell comes back.
  e2e_keys Escape
  e2e_poll "$E2E_TIMEOUT" _alternate_is 0 || e2e_fail "Esc did not end the roster after fg"
  e2e_text "echo rc=\$?"
  e2e_keys Enter
  e2e_wait_for '^rc=0'
}

# What the program writes to the terminal from now on, in a file.
record_output() {
  tmux -L "$E2E_SOCKET" pipe-pane -o -t "$E2E_SESSION" "cat >> $(printf '%q' "$1")"
}
pane_tty() { tmux -L "$E2E_SOCKET" display -p -t "$E2E_SESSION" '#{pane_tty}'; }

without_job_control() {
  e2e_start -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
  local out="$E2E_DIR/output"
  : >"$out"
  record_output "$out"
  e2e_hex 1a
  e2e_poll "$E2E_TIMEOUT" grep -q $'\a' "$out" || e2e_fail "Ctrl-Z did not ring the bell"
  e2e_signal TSTP
  # Keys still reach the roster: P moves the menu's bar to PRINT MAILING LABELS.
  e2e_keys p
  e2e_poll "$E2E_TIMEOUT" grep -q 'MAILING' "$out" || e2e_fail "keys no longer reach the roster"
  ps -o stat= -p "$(e2e_pid)" | grep -q '^T' && e2e_fail "the roster is stopped"
  if grep -q $'\e\\[?1049l' "$out"; then e2e_fail "the roster gave the terminal back"; fi
  _alternate_is 1 || e2e_fail "the alternate screen is off"
  stty -a -F "$(pane_tty)" | grep -q -- '-icanon' || e2e_fail "raw mode is off"
  e2e_keys Escape Escape
  e2e_wait_exit
  e2e_expect_rc 0
  e2e_expect_stty_restored
}

e2e_scenario "Ctrl-Z suspends, fg redraws" ctrl_z_suspends_and_fg_redraws
e2e_scenario "without job control Ctrl-Z and SIGTSTP leave the roster as it is" without_job_control
e2e_done
