# Harness for scenarios in real terminal emulators under an X server of their own (Xvfb),
# keys typed through the X server (xdotool). The program runs under script(1), whose
# typescript shows what it drew; the bytes between the terminal and the program pass
# unchanged. Source it from a *_e2e.sh script:
#
#   source "$(dirname "$0")/x_lib.sh"
#   x_init xterm kitty            # the tools needed (a missing one fails); Xvfb started,
#                                 # exit 77 (skipped) only when it cannot start
#   x_launch xterm -e ...         # a terminal window, focused; its pid in X_TERM_PID
#   x_wait_drawn 'PROBE READY'    # the typescript in $X_RUN/typescript showed it
#   x_keys ctrl+Return; x_text abc
#
# X_WORK is a temporary folder, removed on exit; X_RUN ($X_WORK/run) is the program's folder
# and the roster's data folder (GUILD_DATA).

set -u

X_WORK=""
X_RUN=""
X_XVFB_PID=""
X_TERM_PID=""

x_cleanup() {
  [ -z "$X_TERM_PID" ] || kill "$X_TERM_PID" 2>/dev/null
  [ -z "$X_XVFB_PID" ] || kill "$X_XVFB_PID" 2>/dev/null
  [ -z "$X_WORK" ] || rm -rf "$X_WORK"
}

x_fail() {
  echo "FAIL: $*" >&2
  if [ -f "$X_RUN/typescript" ]; then
    echo "---- last output ----" >&2
    tail -c 600 "$X_RUN/typescript" | tr -c '[:print:]\n' '.' >&2
    echo >&2
  fi
  exit 1
}

# Polls a command for up to 10 seconds.
x_poll() {
  local deadline=$((SECONDS + 10))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# GUILD and PROBE from the script's arguments (the guild binary, the terminal probe), made
# absolute: x_binaries "$@"
x_binaries() {
  [ $# -ge 2 ] || { echo "usage: $0 path/to/guild path/to/terminal_probe" >&2; exit 2; }
  GUILD=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
  PROBE=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
}

x_init() {
  local tool
  for tool in Xvfb xdotool script "$@"; do
    command -v "$tool" >/dev/null ||
      { echo "FAIL: $tool is needed (scripts/install-deps all installs it)" >&2; exit 1; }
  done
  X_WORK=$(mktemp -d "${TMPDIR:-/tmp}/guild-x.XXXXXX")
  X_RUN="$X_WORK/run"
  mkdir -p "$X_RUN"
  # The roster's files are those of the run folder.
  export GUILD_DATA="$X_RUN"
  trap x_cleanup EXIT
  # The X server, on a display it picks itself.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$X_WORK/display" >"$X_WORK/xvfb.log" 2>&1 &
  X_XVFB_PID=$!
  if ! x_poll test -s "$X_WORK/display"; then
    echo "SKIP: the X server (Xvfb) could not start:" >&2
    cat "$X_WORK/xvfb.log" >&2
    exit 77
  fi
  export DISPLAY=":$(head -n 1 "$X_WORK/display")"
}

# Starts a terminal in the background and gives its window the keyboard focus.
x_launch() {
  rm -f "$X_RUN/typescript"
  "$@" >>"$X_WORK/terminal.log" 2>&1 &
  X_TERM_PID=$!
  local window
  window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$X_TERM_PID" | head -n 1)
  [ -n "$window" ] || x_fail "no window of $1 appeared: $(tail -n 5 "$X_WORK/terminal.log")"
  xdotool windowfocus --sync "$window"
}

# Waits for the terminal to close once its program has ended.
x_wait_closed() {
  local pid=$X_TERM_PID
  X_TERM_PID=""
  local deadline=$((SECONDS + 10))
  while kill -0 "$pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || { kill "$pid" 2>/dev/null; x_fail "the terminal did not close"; }
    sleep 0.05
  done
}

# How often the text was drawn so far.
x_shown() {
  [ -f "$X_RUN/typescript" ] || { echo 0; return; }
  tr -c '[:print:]' '.' <"$X_RUN/typescript" | grep -o -- "$1" | wc -l
}
_x_shown_more() { [ "$(x_shown "$1")" -gt "$2" ]; }
# Waits until the text has been drawn more often than $2 times (default 0).
x_wait_drawn() { x_poll _x_shown_more "$1" "${2:-0}" || x_fail "the screen never showed [$1]"; }
x_keys() { xdotool key --delay 40 "$@"; }
x_text() { xdotool type --delay 40 "$1"; }
