#!/usr/bin/env bash
# The keys in the terminal emulators and multiplexers the README names, each real under Xvfb
# with keys typed through the X server: VTE (xfce4-terminal), kitty (software GL), GNU screen
# inside xterm and tmux inside xterm, each set up as the README says. In each, the probe
# program on the roster's terminal layer logs the keys as decoded: Ctrl-Enter and Ctrl-Esc
# (as the terminal reports them, or their fallbacks Ctrl-J and Ctrl-^ then Esc), the Ctrl-6
# fallback with a shifted key (Ctrl-^ then * is Ctrl-PrtSc, then + is Shift with keypad +),
# F1, and Alt-a under screen and tmux (as set up, and with passthrough allowed). Then the
# roster itself: F1 opens the help window of
# the main menu's keys (under screen and tmux with the line on Alt), Esc closes it and Esc
# ends the roster with the terminal settings as they were.
#
# Exit 77 (skipped) only when the X server cannot start; missing tools are a failure.
# Arguments: the guild binary and the terminal probe.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x_lib.sh"
x_binaries "$@"

x_init xterm xfce4-terminal kitty screen tmux
# A screen or tmux left running by a failed scenario (its xterm closed) is ended too.
SESSION="guild-x-$$"
end_multiplexers() {
  SCREENDIR="$X_WORK/screens" screen -S "$SESSION" -X quit >/dev/null 2>&1
  tmux -L "$SESSION" kill-server >/dev/null 2>&1
  x_cleanup
}
trap end_multiplexers EXIT

# The settings the README gives. xfce4-terminal: F1 is not its help. kitty: Ctrl-Shift-6 is
# not its sixth window. screen: UTF-8 whatever the locale (-U), a lone Esc not held (the
# roster's own request for Alt as an Esc prefix reaches xterm through screen). tmux: that
# request passed to xterm by tmux when it starts, or by the roster with passthrough allowed.
HOME_DIR="$X_WORK/home"
mkdir -p "$HOME_DIR/.config/xfce4/terminal" "$X_WORK/screens"
chmod 700 "$X_WORK/screens"
echo '(gtk_accel_path "<Actions>/terminal-window/contents" "")' \
  >"$HOME_DIR/.config/xfce4/terminal/accels.scm"
cat >"$X_WORK/screenrc" <<'EOF'
startup_message off
maptimeout 5
EOF
cat >"$X_WORK/tmux.conf" <<'EOF'
set -g status off
set -s escape-time 10
set -as terminal-overrides ',xterm*:smkx=\E[?1h\E=\E[?1036h'
EOF
cat >"$X_WORK/tmux-passthrough.conf" <<'EOF'
set -g status off
set -s escape-time 10
set -g allow-passthrough on
EOF

# Inside the terminal: the settings before and after, the program under script(1).
cat >"$X_WORK/runner.sh" <<'RUNNER'
#!/usr/bin/env bash
cd "$1" || exit 1
shift
stty -g >stty.before
script -qfec "$(printf '%q ' "$@")" typescript
echo $? >rc.tmp
stty -g >stty.after
mv rc.tmp rc
RUNNER
chmod +x "$X_WORK/runner.sh"
RUNNER="$X_WORK/runner.sh"

# Opens one of the terminals on a command run by the runner in $X_RUN.
open_in() {
  local where=$1
  shift
  rm -f "$X_RUN/rc" "$X_RUN/keys.log"
  case "$where" in
    vte)
      x_launch env HOME="$HOME_DIR" XDG_CONFIG_HOME="$HOME_DIR/.config" NO_AT_BRIDGE=1 \
        xfce4-terminal --disable-server --geometry 80x25 -x "$RUNNER" "$X_RUN" "$@" ;;
    kitty)
      x_launch env LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE -o 'map ctrl+shift+6 no_op' \
        -o remember_window_size=no -o initial_window_width=80c -o initial_window_height=25c \
        "$RUNNER" "$X_RUN" "$@" ;;
    screen)
      x_launch env SCREENDIR="$X_WORK/screens" xterm -geometry 80x25 -e \
        "$RUNNER" "$X_RUN" screen -U -S "$SESSION" -c "$X_WORK/screenrc" "$@" ;;
    tmux | tmux-passthrough)
      x_launch xterm -geometry 80x25 -e \
        "$RUNNER" "$X_RUN" tmux -L "$SESSION" -f "$X_WORK/$where.conf" new-session "$@" ;;
  esac
}

_ended() { [ -s "$X_RUN/rc" ]; }
# The settings of `stty -g` without IUTF8 (4000h of the input flags, the first field): VTE
# sets it on its terminal when it has started the command, so the runner's first reading
# may come before or after it.
_without_iutf8() {
  local settings
  settings=$(cat "$1")
  printf '%x:%s\n' $((0x${settings%%:*} & ~0x4000)) "${settings#*:}"
}
expect_ended_and_restored() {
  x_poll _ended || x_fail "the program did not end"
  [ "$(cat "$X_RUN/rc")" = 0 ] || x_fail "exit code $(cat "$X_RUN/rc")"
  [ "$(_without_iutf8 "$X_RUN/stty.before")" = "$(_without_iutf8 "$X_RUN/stty.after")" ] ||
    x_fail "the terminal settings changed: $(cat "$X_RUN/stty.before") -> $(cat "$X_RUN/stty.after")"
  x_wait_closed
}

_logged() { [ "$(tr '\n' ' ' <"$X_RUN/keys.log" 2>/dev/null)" = "$1" ]; }

# probe_keys WHERE "KEYS ..." "CODES ...": the keys typed, the codes the probe must log (q,
# 113, ends it).
probe_keys() {
  local where=$1 typed=$2 want=$3
  open_in "$where" "$PROBE"
  x_wait_drawn 'PROBE READY'
  # shellcheck disable=SC2086 # one xdotool key name a word
  x_keys $typed q
  x_poll _logged "$want 113 " || x_fail "$where: keys were [$(tr '\n' ' ' <"$X_RUN/keys.log")], expected [$want 113 ]"
  expect_ended_and_restored
}

roster_help() {
  local where=$1 extra=${2:-}
  open_in "$where" "$GUILD"
  x_wait_drawn 'Show BY NAME'
  x_keys F1
  x_wait_drawn 'Keys of this menu'
  [ -z "$extra" ] || x_wait_drawn "$extra"
  local menus
  menus=$(x_shown 'Show BY BIRTHDAY')
  x_keys Escape
  x_wait_drawn 'Show BY BIRTHDAY' "$menus"
  x_keys Escape
  expect_ended_and_restored
}

# Key codes: Enter 257, Ctrl-Enter 280, Ctrl-Esc 279, Ctrl-PrtSc 282, Shift-keypad + 278,
# Shift-keypad - 277, Ctrl-^ 566, F1 2049, Alt-A 1089.
scenarios=(
  "vte|ctrl+j ctrl+6 Escape ctrl+6 shift+8 ctrl+6 shift+equal ctrl+6 shift+minus F1|280 279 282 278 277 2049"
  "kitty|ctrl+Return ctrl+Escape ctrl+6 shift+8 ctrl+6 shift+equal ctrl+6 ctrl+6 ctrl+shift+6 Return F1|280 279 282 278 566 280 2049"
  "screen|ctrl+j ctrl+6 Escape ctrl+6 shift+8 ctrl+6 shift+equal F1 alt+a|280 279 282 278 2049 1089"
  "tmux|ctrl+j ctrl+6 Escape ctrl+6 shift+8 ctrl+6 shift+equal F1 alt+a|280 279 282 278 2049 1089"
  "tmux-passthrough|alt+a ctrl+6 shift+8|1089 282"
)
passed=0
for s in "${scenarios[@]}"; do
  IFS='|' read -r where typed want <<<"$s"
  echo "-- $where: the keys"
  probe_keys "$where" "$typed" "$want"
  passed=$((passed + 1))
  [ "$where" != tmux-passthrough ] || continue
  echo "-- $where: F1 in the roster"
  case "$where" in
    screen | tmux) roster_help "$where" 'Esc then a letter' ;;
    *) roster_help "$where" ;;
  esac
  passed=$((passed + 1))
done
echo "PASS: $passed scenarios in VTE, kitty, GNU screen and tmux"
