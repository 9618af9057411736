#!/usr/bin/env bash
# The roster in a real xterm under Xvfb, keys typed through the X server (xdotool): xterm
# reports Ctrl-Enter, Ctrl-Esc and Shift-Esc itself once the roster has turned on its
# modifyOtherKeys level 2, so Ctrl-Enter saves a form, Ctrl-Esc leaves a form from a middle
# field in one press and stops a long listing (of 50000 members), and on leaving xterm is as
# it was: the same terminal settings and the cursor shape it had (a steady underline, which
# xterm would not get back from a "default" restore). The program runs under script(1), whose typescript
# shows what it drew; the bytes between xterm and the program pass unchanged.
#
# Exit 77 (skipped) only when the X server cannot start; missing tools are a failure.
# Arguments: the guild binary and the terminal probe.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x_lib.sh"
x_binaries "$@"

x_init xterm
WORK=$X_WORK
fail() { x_fail "$@"; }
poll() { x_poll "$@"; }

# The roster's folder: 50000 members, so that a listing by name runs long (it prints some 77
# bytes a member).
MEMBERS=50000
{
  echo 'Last name,Birthday'
  seq -f 'M%06g,0704' 1 "$MEMBERS"
} >"$WORK/members.csv"
(cd "$WORK/run" && "$GUILD" --import csv "$WORK/members.csv" >"$WORK/import.log" 2>&1) ||
  fail "the members could not be imported: $(cat "$WORK/import.log")"

# Inside xterm: a steady underline cursor, the cursor style and settings before and after.
cat >"$WORK/runner.sh" <<'RUNNER'
#!/usr/bin/env bash
cd "$1" || exit 1
shift
cursor_style() {
  local saved reply
  saved=$(stty -g </dev/tty)
  stty raw -echo </dev/tty
  printf '\033P$q q\033\\' >/dev/tty
  IFS= read -r -s -d '\' -t 3 reply </dev/tty
  stty "$saved" </dev/tty
  printf '%q\n' "$reply"
}
printf '\033[4 q'
cursor_style >cursor.before
stty -g >stty.before
script -qfec "$(printf '%q ' "$@")" typescript
echo $? >rc.tmp
cursor_style >cursor.after
stty -g >stty.after
mv rc.tmp rc
RUNNER
chmod +x "$WORK/runner.sh"

# Starts one run in a new xterm of 80 x 25 with the keyboard focus.
run_in_xterm() {
  rm -f "$WORK/run/rc"
  x_launch xterm -geometry 80x25 -e "$WORK/runner.sh" "$WORK/run" "$@"
}
shown() { x_shown "$@"; }
wait_drawn() { x_wait_drawn "$@"; }
keys() { x_keys "$@"; }
text() { x_text "$@"; }
_ended() { [ -s "$WORK/run/rc" ]; }
expect_ended_and_restored() {
  poll _ended || fail "the program did not end"
  [ "$(cat "$WORK/run/rc")" = 0 ] || fail "exit code $(cat "$WORK/run/rc")"
  cmp -s "$WORK/run/stty.before" "$WORK/run/stty.after" || fail "the terminal settings changed"
  local before after
  before=$(cat "$WORK/run/cursor.before")
  after=$(cat "$WORK/run/cursor.after")
  [[ "$before" == *'1$r4 q'* ]] || fail "xterm did not report its cursor style: $before"
  [ "$before" = "$after" ] || fail "the cursor style was $before before and $after after"
  x_wait_closed
}

echo "-- keys xterm reports itself"
run_in_xterm "$PROBE"
wait_drawn 'PROBE READY'
keys ctrl+Return ctrl+Escape shift+Escape ctrl+j shift+space q
poll test -s "$WORK/run/keys.log" || fail "no keys logged"
_keys_logged() { [ "$(tr '\n' ' ' <"$WORK/run/keys.log")" = "280 279 273 280 289 113 " ]; }
poll _keys_logged || fail "keys were [$(tr '\n' ' ' <"$WORK/run/keys.log")]"
expect_ended_and_restored

echo "-- Ctrl-Enter saves, Ctrl-Esc leaves a form at once and stops a listing"
run_in_xterm env GUILD_PRINTER="$WORK/run/out.txt" "$GUILD"
wait_drawn 'Show BY NAME'
keys Return
wait_drawn 'LOCATE:'
# A new member, saved with Ctrl-Enter: it stops first at the birthday, which must be given.
keys Insert
wait_drawn 'Record will be Added'
keys Return
text WILSON
keys ctrl+Return
wait_drawn 'BIRTHDAY' 1
text 0704
keys ctrl+Return
_saved() { grep -qa 'WILSON' "$WORK/run/GUILD.DAT"; }
poll _saved || fail "Ctrl-Enter did not save the member"
# Another, left with one Ctrl-Esc from its third field: nothing saved.
adds=$(shown 'Record will be Added')
keys Insert
wait_drawn 'Record will be Added' "$adds"
keys Return
text NOBODY
keys Return
text Ann
keys Return
keys ctrl+Escape
# The browse, then the main menu: one Ctrl-Esc each.
keys ctrl+Escape
menus=$(shown 'PRINT REPORTS')
wait_drawn 'PRINT REPORTS' "$((menus - 1))"
keys p p Return
wait_drawn 'Menu of Reports'
# The listing by name, stopped by Ctrl-Esc as soon as it has begun.
xdotool key --delay 0 Return ctrl+Escape
reports=$(shown 'Menu of Reports')
_stable() {
  local a b
  a=$(stat -c %s "$WORK/run/out.txt" 2>/dev/null || echo 0)
  sleep 0.3
  b=$(stat -c %s "$WORK/run/out.txt" 2>/dev/null || echo 0)
  [ "$a" = "$b" ] && [ "$b" -gt 0 ]
}
poll _stable || fail "the listing never stopped growing"
printed=$(stat -c %s "$WORK/run/out.txt")
# Stopped well before the end (a Ctrl-Esc taken for Esc would let it run to the end).
[ "$printed" -lt $((MEMBERS * 77 / 2)) ] ||
  fail "Ctrl-Esc did not stop the listing ($printed bytes printed)"
keys Escape
sleep 0.3
keys Escape
expect_ended_and_restored
if grep -qa 'NOBODY' "$WORK/run/GUILD.DAT"; then fail "the form left with Ctrl-Esc was saved"; fi
echo "PASS: 2 scenarios in xterm"
