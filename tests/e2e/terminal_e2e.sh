#!/usr/bin/env bash
# The terminal layer end to end: the terminal is given back after a normal exit, a halt,
# SIGTERM, SIGHUP, a crash and a suspend; keys arrive decoded with and without tmux's
# extended keys; resizing and NO_COLOR. Argument 1: the guild binary (its folder holds the
# libraries the probe program is linked against); argument 2: the probe, built when absent.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

GUILD=${1:?usage: terminal_e2e.sh path/to/guild}
GUILD=$(cd "$(dirname "$GUILD")" && pwd)/$(basename "$GUILD")
build=$(dirname "$GUILD")
source_dir=$(cd "$here/../.." && pwd)

e2e_init
PROBE=${2:-}
[ -z "$PROBE" ] || PROBE=$(cd "$(dirname "$PROBE")" && pwd)/$(basename "$PROBE")
if [ -z "$PROBE" ]; then
  PROBE="$E2E_DIR/terminal_probe"
  ${CXX:-g++} -std=c++20 -I"$source_dir" "$here/terminal_probe.cpp" "$build/libguild_runtime.a" \
    "$build/libguild_host.a" -o "$PROBE" || e2e_fail "the probe program did not build"
fi

start_probe() {
  e2e_start "$@" -- "$PROBE"
  e2e_wait_for 'PROBE READY'
}

# The key codes the probe logged, one per line.
logged_keys() { cat "$(e2e_run_dir)/keys.log" 2>/dev/null | tr '\n' ' '; }
_keys_are() { [ "$(logged_keys)" = "$1 " ]; }
expect_keys() {
  e2e_poll "$E2E_TIMEOUT" _keys_are "$1" || e2e_fail "keys were [$(logged_keys)], expected [$1]"
}

expect_restored() {
  e2e_expect_stty_restored
  e2e_expect_primary_screen 'PROBE READY'
}

no_terminal() {
  local out="$E2E_DIR/no_tty.err" rc=0
  "$GUILD" </dev/null >/dev/null 2>"$out" || rc=$?
  [ "$rc" -ne 0 ] || e2e_fail "guild without a terminal exited with 0"
  grep -q 'must be a terminal' "$out" || e2e_fail "no message on standard error: $(cat "$out")"
}

normal_exit() {
  start_probe
  e2e_screen | grep -q '╔══╗░▒▓█é' || e2e_fail "CP437 glyphs not shown as expected"
  e2e_keys q
  e2e_wait_exit
  e2e_expect_rc 0
  expect_restored
}

end_code() {
  start_probe
  e2e_keys x
  e2e_wait_exit
  e2e_expect_rc 7
  expect_restored
}

sigterm() {
  start_probe
  e2e_signal TERM
  e2e_wait_exit
  e2e_expect_rc 255
  expect_restored
}

sighup() {
  start_probe
  e2e_signal HUP
  e2e_wait_exit
  e2e_expect_rc 255
  e2e_expect_stty_restored
}

_exited_after_enter() {
  e2e_keys Enter
  test -e "$(e2e_run_dir)/.done"
}

halt_exit() {
  start_probe
  e2e_keys h
  e2e_wait_for 'ERROR CODE'
  # The halt window waits for keys before the program ends.
  e2e_poll "$E2E_TIMEOUT" _exited_after_enter || e2e_fail "the halt did not end the program"
  e2e_wait_exit
  e2e_expect_rc 255
  expect_restored
}

crash() {
  start_probe
  e2e_signal SEGV
  e2e_wait_exit
  e2e_expect_rc 139
  expect_restored
}

suspend_resume() {
  start_probe
  e2e_signal TSTP
  e2e_signal CONT
  e2e_wait_for 'PROBE READY'
  e2e_keys a
  e2e_wait_for 'KEY 97'
  e2e_keys q
  e2e_wait_exit
  e2e_expect_rc 0
  expect_restored
}

keys_plain_tmux() {
  start_probe
  e2e_keys Enter C-j Escape F1 F12 Up C-Left C-Right Home BSpace Tab BTab PPage C-b
  expect_keys "257 280 256 2049 2060 262 285 286 261 258 259 276 263 578"
  : >"$(e2e_run_dir)/keys.log"
  # Ctrl-^ then a key: that key with Ctrl. (Each waits for the last: a byte right behind a
  # lone Esc would make it Alt with that byte.)
  e2e_hex 1e 0d
  expect_keys "280"
  e2e_hex 1e 1b
  expect_keys "280 279"
  e2e_hex 1e 61
  expect_keys "280 279 577"
  : >"$(e2e_run_dir)/keys.log"
  # Typed UTF-8 becomes CP437; a character outside it gives no key.
  e2e_text 'é'
  e2e_text '€'
  e2e_text 'ü'
  expect_keys "130 129"
  e2e_keys q
  e2e_wait_exit
  e2e_expect_rc 0
}

keys_extended_tmux() {
  start_probe -o extended-keys=on
  e2e_keys C-Enter C-Escape Enter Escape
  expect_keys "280 279 257 256"
  e2e_keys q
  e2e_wait_exit
  e2e_expect_rc 0
}

ctrl_break() {
  start_probe
  e2e_keys C-c
  e2e_wait_for 'Ctrl-Break'
  e2e_keys Enter
  e2e_wait_gone 'Ctrl-Break'
  e2e_keys a
  e2e_wait_for 'KEY 97'
  e2e_keys C-c
  e2e_wait_for 'Ctrl-Break'
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
  expect_restored
}

resize() {
  start_probe
  # Smaller than 80 x 25 but not too small: the picture is still there and keys still count.
  e2e_resize 70 20
  e2e_wait_for 'PROBE READY'
  e2e_keys a
  e2e_wait_for 'KEY 97'
  # Too small for any view: the size screen says how to leave, and keys are dropped.
  e2e_resize 30 8
  e2e_wait_for 'at least 40 x 10'
  e2e_wait_for 'Ctrl-C twice'
  e2e_keys z
  e2e_resize 80 25
  e2e_wait_for 'PROBE READY'
  e2e_keys b
  e2e_wait_for 'KEY 98'
  expect_keys "97 98"
  # Ctrl-C twice on the size screen ends the program.
  e2e_resize 30 8
  e2e_wait_for 'at least 40 x 10'
  e2e_keys C-c
  e2e_keys C-c
  e2e_wait_exit
  e2e_expect_rc 0
  expect_restored
}

# Without an alternate screen the last picture stays; the cursor must end below it, where the
# shell's prompt then comes, not in the middle of the picture.
no_alternate_screen() {
  start_probe -w alternate-screen=off
  e2e_keys q
  e2e_wait_exit
  e2e_expect_rc 0
  e2e_expect_stty_restored
  local y
  y=$(tmux -L "$E2E_SOCKET" display -p -t "$E2E_SESSION" '#{cursor_y}')
  [ "$y" = 24 ] || e2e_fail "the cursor is on row $((y + 1)), not below the picture"
  # The picture stays above it.
  e2e_screen | head -n 24 | grep -q '╔══╗░▒▓█é' || e2e_fail "the last picture is not above the cursor"
}

_title_has() { e2e_screen_colours | head -1 | grep -q -- "$1"; }
colours() {
  start_probe
  # White on blue: bright white (97) on blue (44).
  e2e_poll "$E2E_TIMEOUT" _title_has $'\e\\[[0-9;]*97' || e2e_fail "no bright white title"
  e2e_screen_colours | head -1 | grep -q -- $'44m' || e2e_fail "no blue title background"
  e2e_keys q
  e2e_wait_exit
  start_probe -e NO_COLOR=1
  # The monochrome picture: white on blue becomes bold, no colours at all.
  e2e_poll "$E2E_TIMEOUT" _title_has $'\e\\[1m' || e2e_fail "no bold title without colours"
  if e2e_screen_colours | grep -q -- $'\e\\[[0-9;]*4[0-7]m'; then
    e2e_fail "colours shown with NO_COLOR"
  fi
  e2e_keys q
  e2e_wait_exit
  e2e_expect_rc 0
}

# The roster itself: its main menu, left with Esc or ended by SIGTERM.
guild_exit() {
  e2e_start -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
  e2e_expect_stty_restored
  e2e_expect_primary_screen 'Show BY NAME'
}

guild_sigterm() {
  e2e_start -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
  e2e_signal TERM
  e2e_wait_exit
  e2e_expect_rc 255
  e2e_expect_stty_restored
  e2e_expect_primary_screen 'Show BY NAME'
}

e2e_scenario "guild without a terminal" no_terminal
e2e_scenario "guild: Esc in the main menu" guild_exit
e2e_scenario "guild: SIGTERM in the main menu" guild_sigterm
e2e_scenario "normal exit" normal_exit
e2e_scenario "exit code of the program" end_code
e2e_scenario "SIGTERM" sigterm
e2e_scenario "SIGHUP" sighup
e2e_scenario "halt" halt_exit
e2e_scenario "fatal signal" crash
e2e_scenario "SIGTSTP and SIGCONT" suspend_resume
e2e_scenario "keys in tmux" keys_plain_tmux
e2e_scenario "keys in tmux with extended keys" keys_extended_tmux
e2e_scenario "Ctrl-Break" ctrl_break
e2e_scenario "resize" resize
e2e_scenario "colours and NO_COLOR" colours
e2e_scenario "no alternate screen" no_alternate_screen
e2e_done
