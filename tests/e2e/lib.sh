# End-to-end harness: runs a program in its own tmux server (private socket, no config) in a
# temporary folder, sends keys, waits for the screen with a deadline, and reads the exit
# code and the terminal settings before and after. Source it from a *_e2e.sh script:
#
#   source "$(dirname "$0")/lib.sh"
#   e2e_init                      # temporary folder $E2E_DIR, cleanup on exit
#   e2e_start "$GUILD"            # or: e2e_start -e NO_COLOR=1 -o extended-keys=on -- prog args
#   e2e_wait_for 'MAIN MENU'      # extended regex against the whole screen
#   e2e_keys Down Enter           # tmux key names; e2e_text 'literal'; e2e_hex 1b 5b 41
#   e2e_wait_exit; [ "$E2E_RC" = 0 ] || e2e_fail "exit code $E2E_RC"
#   e2e_expect_stty_restored
#
# Every wait polls until a deadline (E2E_TIMEOUT seconds, 10 by default); nothing sleeps
# for a fixed time. A failure prints the screen and ends the script with status 1.

set -u

E2E_TIMEOUT=${E2E_TIMEOUT:-10}
E2E_DIR=""
E2E_SOCKET=""
E2E_SOCKET_BASE=""
E2E_SESSION="e2e"
E2E_RC=""
E2E_RUN=0
E2E_PASSED=0

e2e_fail() {
  echo "FAIL: $*" >&2
  if [ -n "$E2E_SOCKET" ] && tmux -L "$E2E_SOCKET" has-session -t "$E2E_SESSION" 2>/dev/null; then
    echo "---- screen ----" >&2
    tmux -L "$E2E_SOCKET" capture-pane -p -t "$E2E_SESSION" >&2 || true
    echo "----------------" >&2
  fi
  exit 1
}

# The file of a tmux server's socket: tmux leaves it behind when the server is killed.
e2e_socket_file() { echo "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$1"; }

# Ends the current scenario's tmux server and removes its socket.
e2e_end_server() {
  [ -n "$E2E_SOCKET" ] || return 0
  tmux -L "$E2E_SOCKET" kill-server 2>/dev/null || true
  rm -f "$(e2e_socket_file "$E2E_SOCKET")"
}

e2e_cleanup() {
  e2e_end_server
  if [ -n "$E2E_DIR" ] && [ -d "$E2E_DIR" ]; then
    rm -rf "$E2E_DIR"
  fi
}

# Creates the temporary folder and the private socket name; removes both on exit.
e2e_init() {
  command -v tmux >/dev/null || { echo "tmux is needed for the end-to-end tests" >&2; exit 1; }
  E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/guild-e2e.XXXXXX")
  # A roster that falls back on the user's data folder lands in the temporary folder.
  export XDG_DATA_HOME="$E2E_DIR/data-home"
  E2E_SOCKET_BASE="guild-e2e-$$-$RANDOM"
  E2E_SOCKET="$E2E_SOCKET_BASE-0"
  trap e2e_cleanup EXIT
}

# Polls a command until it succeeds or the deadline passes: e2e_poll SECONDS CMD ARGS...
e2e_poll() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  while ! "$@"; do
    if [ "$SECONDS" -ge "$deadline" ]; then return 1; fi
    sleep 0.05
  done
  return 0
}

# Starts one scenario: a fresh tmux server running the command in $E2E_DIR/run, in an
# 80 x 25 window. Options before "--": -e NAME=VALUE (environment), -o OPTION=VALUE (a tmux
# server option, such as extended-keys=on), -x COLUMNS, -y ROWS, -s DIR (the run folder
# starts as a copy of DIR's files, for scenarios on existing data files), -k (keep the run
# folder of the previous scenario as it is), -t (tmux's status line on, one row of the
# window taken from the program), -w OPTION=VALUE (a tmux window option, such as
# alternate-screen=off).
e2e_start() {
  local env=() opts=() wopts=() cols=80 rows=25 seed="" keep=0 status=off
  while [ $# -gt 0 ]; do
    case "$1" in
      -t) status=on; shift ;;
      -w) wopts+=("$2"); shift 2 ;;
      -s) seed=$2; shift 2 ;;
      -k) keep=1; shift ;;
      -e) env+=("$2"); shift 2 ;;
      -o) opts+=("$2"); shift 2 ;;
      -x) cols=$2; shift 2 ;;
      -y) rows=$2; shift 2 ;;
      --) shift; break ;;
      *) break ;;
    esac
  done
  [ -n "$E2E_DIR" ] || e2e_init
  # Each start gets a server and a socket of its own: a new server on the last one's socket
  # could be reached by a client while the old one is still exiting ("server exited
  # unexpectedly"), which a loaded machine makes likely.
  e2e_end_server
  E2E_SOCKET="$E2E_SOCKET_BASE-$((E2E_RUN + 1))"
  local run="$E2E_DIR/run"
  if [ "$keep" = 0 ]; then
    rm -rf "$run"
    mkdir -p "$run"
    if [ -n "$seed" ]; then cp -p "$seed"/. "$run"/ -r; fi
  fi
  rm -f "$run/.pid" "$run/.rc" "$run/.done" "$run/.stty_before" "$run/.stty_after"
  E2E_RC=""
  # The runner records the terminal settings around the program and its exit code, then
  # keeps the pane open so that the screen after the exit can be read.
  {
    echo '#!/usr/bin/env bash'
    echo "cd $(printf '%q' "$run")"
    # The scenarios are written for a UTF-8 terminal and the shell's English messages,
    # whatever the caller's locale (a scenario may set another with -e).
    echo 'unset COLORTERM NO_COLOR LC_ALL LC_CTYPE LC_MESSAGES LANGUAGE'
    echo 'export LANG=C.UTF-8'
    # The run folder is the data folder (a scenario may choose another with -e GUILD_DATA=).
    echo 'export GUILD_DATA=.'
    for e in "${env[@]+"${env[@]}"}"; do echo "export $(printf '%q' "$e")"; done
    echo 'stty -g > .stty_before'
    printf '( echo $BASHPID > .pid; exec'
    printf ' %q' "$@"
    printf ' )\n'
    echo 'echo $? > .rc.tmp; mv .rc.tmp .rc'
    echo 'stty -g > .stty_after'
    echo 'touch .done'
    echo 'exec sleep 3600'
  } > "$E2E_DIR/runner.sh"
  chmod +x "$E2E_DIR/runner.sh"
  # One tmux command: the server options are in force before the program starts.
  local cmd=(start-server \; set -s exit-empty off \; set -g status "$status")
  for o in "${opts[@]+"${opts[@]}"}"; do cmd+=(\; set -s "${o%%=*}" "${o#*=}"); done
  for o in "${wopts[@]+"${wopts[@]}"}"; do cmd+=(\; set -wg "${o%%=*}" "${o#*=}"); done
  cmd+=(\; new-session -d -s "$E2E_SESSION" -x "$cols" -y "$rows" "$E2E_DIR/runner.sh")
  tmux -L "$E2E_SOCKET" -f /dev/null "${cmd[@]}" || e2e_fail "tmux did not start"
  tmux -L "$E2E_SOCKET" set -g status "$status" >/dev/null
  e2e_poll "$E2E_TIMEOUT" test -s "$run/.pid" || e2e_fail "the program did not start"
  E2E_RUN=$((E2E_RUN + 1))
}

# The folder the program runs in (its data files land there).
e2e_run_dir() { echo "$E2E_DIR/run"; }
e2e_pid() { cat "$E2E_DIR/run/.pid"; }

e2e_screen() { tmux -L "$E2E_SOCKET" capture-pane -p -t "$E2E_SESSION"; }
# With colours and attributes as SGR sequences.
e2e_screen_colours() { tmux -L "$E2E_SOCKET" capture-pane -p -e -t "$E2E_SESSION"; }
# One row (1-based) of the screen.
e2e_row() { e2e_screen | sed -n "${1}p"; }

# Row r, columns c .. c+n-1 of the screen (one character per cell), counted in characters
# whatever the caller's locale.
e2e_cells() {
  LC_ALL=C.UTF-8 bash -c 'l=$1; printf "%s" "${l:$2-1:$3}"' _ "$(e2e_row "$1")" "$2" "$3"
}
# Row r holds the text from column c on.
e2e_expect_cells() {
  local n got
  n=$(LC_ALL=C.UTF-8 bash -c 'printf "%s" "${#1}"' _ "$3")
  got=$(e2e_cells "$1" "$2" "$n")
  [ "$got" = "$3" ] || e2e_fail "row $1 column $2: [$got], expected [$3]"
}

_e2e_screen_matches() { e2e_screen | grep -Eq -- "$1"; }
_e2e_screen_lacks() { ! e2e_screen | grep -Eq -- "$1"; }

# Waits until the screen matches an extended regular expression.
e2e_wait_for() {
  e2e_poll "${2:-$E2E_TIMEOUT}" _e2e_screen_matches "$1" || e2e_fail "screen never showed /$1/"
}
# Waits until the screen no longer matches.
e2e_wait_gone() {
  e2e_poll "${2:-$E2E_TIMEOUT}" _e2e_screen_lacks "$1" || e2e_fail "screen still shows /$1/"
}

# Keys by tmux name (Enter, Escape, C-c, F1, Up, BSpace, ...), literal text, raw bytes.
e2e_keys() { tmux -L "$E2E_SOCKET" send-keys -t "$E2E_SESSION" "$@"; }
e2e_text() { tmux -L "$E2E_SOCKET" send-keys -t "$E2E_SESSION" -l -- "$1"; }
e2e_hex() { tmux -L "$E2E_SOCKET" send-keys -t "$E2E_SESSION" -H "$@"; }

e2e_resize() { tmux -L "$E2E_SOCKET" resize-window -t "$E2E_SESSION" -x "$1" -y "$2"; }

# Sends a signal to the program.
e2e_signal() { kill "-$1" "$(e2e_pid)"; }

# Waits for the program to end; its exit code in E2E_RC.
e2e_wait_exit() {
  e2e_poll "${1:-$E2E_TIMEOUT}" test -e "$E2E_DIR/run/.done" || e2e_fail "the program did not end"
  E2E_RC=$(cat "$E2E_DIR/run/.rc")
}

e2e_expect_rc() {
  [ "$E2E_RC" = "$1" ] || e2e_fail "exit code $E2E_RC, expected $1"
}

# The terminal settings after the program equal those before it.
e2e_expect_stty_restored() {
  local before after
  before=$(cat "$E2E_DIR/run/.stty_before")
  after=$(cat "$E2E_DIR/run/.stty_after")
  [ -n "$before" ] || e2e_fail "no terminal settings recorded"
  [ "$before" = "$after" ] || e2e_fail "terminal settings changed: $before -> $after"
}

# The program left the alternate screen: the pane shows the shell's screen again, without
# the given text of the program's picture.
e2e_expect_primary_screen() {
  e2e_poll "$E2E_TIMEOUT" _e2e_screen_lacks "$1" ||
    e2e_fail "the program's screen is still shown after the exit"
  local alt
  alt=$(tmux -L "$E2E_SOCKET" display -p -t "$E2E_SESSION" '#{alternate_on}')
  [ "$alt" = 0 ] || e2e_fail "the alternate screen is still on"
}

# Ends the program from the main menu with Esc: exit code 0, the terminal settings as before.
e2e_end_from_main_menu() {
  e2e_wait_for 'Show BY NAME'
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
  e2e_expect_stty_restored
}

# Types a member of the given last name, first name Ann, into the member form once it shows
# "Record will be Added", and saves it with Ctrl-Enter (LF): the first LF stops at the
# birthday the form needs, the second saves.
e2e_type_member() {
  e2e_wait_for 'Record will be Added'
  e2e_keys Enter
  e2e_text "$1"
  e2e_keys Enter
  e2e_text "Ann"
  e2e_hex 0a
  e2e_text "0101"
  e2e_hex 0a
}

# Runs one named scenario function and counts it.
e2e_scenario() {
  local name=$1
  shift
  echo "-- $name"
  "$@"
  E2E_PASSED=$((E2E_PASSED + 1))
}

e2e_done() { echo "PASS: $E2E_PASSED scenarios"; }
