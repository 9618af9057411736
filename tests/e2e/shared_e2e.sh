#!/usr/bin/env bash
# Several operators on one data folder, each with a roster of their own in a terminal of its
# own (tmux sessions of one server): MARY and JOHN open the same member, JOHN is told MARY
# holds it and edits anyway once she is suspended, saves; MARY's save is then refused with
# JOHN's value shown beside hers, and after Enter both changes are stored. A list shows
# another operator's add within GUILD_REFRESH + 1 seconds; the main menu counts a third
# operator who joins and leaves; F2, typed as the raw bytes of a plain terminal, lists who is
# in; export and backup run while two operators type; a rebuild parks both and they go on
# after it. The folder is checked clean at the end. Argument 1: the guild binary.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/seed_members.sh"

GUILD=${1:?usage: shared_e2e.sh path/to/guild}
GUILD=$(cd "$(dirname "$GUILD")" && pwd)/$(basename "$GUILD")

e2e_init
SEED="$E2E_DIR/seed"
mkdir -p "$SEED"
seed_members "$GUILD" "$SEED"
cp -p "$(e2e_run_dir)"/* "$SEED"/
e2e_end_server
FOLDER="$E2E_DIR/shared"

# One server for every operator of a scenario, a session each.
E2E_SOCKET="$E2E_SOCKET_BASE-shared"
new_folder() {
  tmux -L "$E2E_SOCKET" kill-server 2>/dev/null || true
  rm -rf "$FOLDER"
  mkdir -p "$FOLDER"
  cp -p "$SEED"/* "$FOLDER"/
  (cd "$FOLDER" && "$GUILD" --shared-setup >/dev/null) || e2e_fail "--shared-setup failed"
  tmux -L "$E2E_SOCKET" -f /dev/null start-server \; set -s exit-empty off \; set -g status off
}
# start_operator NAME: a roster run straight by tmux; start_operator NAME shell: an
# interactive shell with job control in which the roster runs (so Ctrl-Z suspends it).
start_operator() {
  local name=$1 how=${2:-}
  local runner="$E2E_DIR/run-$name.sh"
  {
    echo '#!/usr/bin/env bash'
    echo "cd $(printf '%q' "$FOLDER")"
    echo 'unset COLORTERM NO_COLOR LC_ALL LC_CTYPE LC_MESSAGES LANGUAGE GUILD_REFRESH'
    echo 'export LANG=C.UTF-8 GUILD_DATA=.'
    echo "export GUILD_OPERATOR=$name"
    if [ "$how" = shell ]; then
      echo "export PS1='$name\$ '"
      echo 'exec bash --norc --noprofile -i'
    else
      printf 'exec %q\n' "$GUILD"
    fi
  } > "$runner"
  chmod +x "$runner"
  tmux -L "$E2E_SOCKET" new-session -d -s "$name" -x 80 -y 25 "$runner" ||
    e2e_fail "tmux did not start $name"
  E2E_SESSION=$name
  if [ "$how" = shell ]; then
    e2e_wait_for "$name\\$"
    e2e_text "$GUILD"
    e2e_keys Enter
  fi
  e2e_wait_for 'Show BY NAME'
}
as() { E2E_SESSION=$1; }
# From the main menu, the member list by name.
to_the_list() {
  e2e_keys Enter
  e2e_wait_for 'LAST NAME +FIRST'
}
# The roster's process: the pane's own, or the shell's child when it runs in a shell.
roster_pid_of() {
  local pane child
  pane=$(tmux -L "$E2E_SOCKET" display -p -t "$1" '#{pane_pid}')
  child=$(ps -o pid= --ppid "$pane" | tr -d ' ' | head -n 1)
  echo "${child:-$pane}"
}
# Esc from the main menu ends that operator's roster: its process ends (for a roster run
# straight by tmux, its session with it; in a shell, the shell's child).
_session_gone() { ! tmux -L "$E2E_SOCKET" has-session -t "$1" 2>/dev/null; }
_ended() { _session_gone "$1" || ! kill -0 "$2" 2>/dev/null; }
leave_from_menu() {
  local pid
  pid=$(roster_pid_of "$1")
  as "$1"
  e2e_wait_for 'Show BY NAME'
  e2e_keys Escape
  e2e_poll "$E2E_TIMEOUT" _ended "$1" "$pid" || e2e_fail "$1's roster did not end"
}
expect_check_clean() {
  (cd "$FOLDER" && "$GUILD" --check >/dev/null 2>&1) || e2e_fail "--check found damage"
}
# The member file holds a text (its fields are stored as plain bytes).
expect_stored() { grep -aq -- "$1" "$FOLDER/GUILD.DAT" || e2e_fail "GUILD.DAT lacks '$1'"; }

held_then_refused_with_theirs() {
  new_folder
  start_operator MARY shell
  start_operator JOHN
  as MARY
  e2e_keys Enter
  e2e_wait_for 'Show BY NAME.*'
  e2e_keys Enter
  e2e_wait_for 'Record will be Changed'
  as JOHN
  to_the_list
  e2e_keys Enter
  e2e_wait_for 'RECORD IS ALREADY HELD'
  e2e_wait_for 'BY MARY \(pts/[0-9]+\) SINCE [0-2][0-9]:[0-5][0-9]'
  e2e_wait_for 'R: look at it read-only   W: wait   Esc: go back'
  _e2e_screen_lacks 'edit anyway' || e2e_fail "edit anyway offered while MARY is at work"
  e2e_keys Escape
  e2e_wait_gone 'RECORD IS ALREADY HELD'
  # MARY suspends her roster (Ctrl-Z as the raw byte); JOHN may now edit anyway.
  as MARY
  e2e_hex 1a
  e2e_wait_for 'Stopped'
  as JOHN
  e2e_keys Enter
  e2e_wait_for 'MARY IS SUSPENDED'
  e2e_wait_for 'E: edit anyway'
  e2e_text e
  e2e_wait_for 'Record will be Changed'
  # Past the club, last and first names to the middle initial: Z, saved with Ctrl-J.
  e2e_keys Enter Enter Enter
  e2e_text Z
  e2e_hex 0a
  e2e_wait_for 'ADAMS +M +Z'
  # MARY comes back: her form says the member changed, and her save is refused.
  as MARY
  e2e_text fg
  e2e_keys Enter
  e2e_wait_for 'CHANGED BY ANOTHER OPERATOR' 5
  # Past the club and the last name; the first name blanked with Ctrl-Home, then typed.
  e2e_keys Enter Enter
  e2e_keys C-Home
  e2e_text Maria
  e2e_hex 0a
  e2e_wait_for 'RECORD WAS CHANGED BY ANOTHER OPERATOR'
  e2e_wait_for 'FIELD +THEIRS +YOURS'
  # Theirs Z, yours blank.
  e2e_wait_for 'MIDDLE INITIAL  Z {50}'
  _e2e_screen_lacks 'FIRST NAME {3}' || e2e_fail "a field only MARY changed is listed"
  e2e_keys Enter
  e2e_wait_gone 'RECORD WAS CHANGED'
  e2e_wait_for 'FIRST NAME: Maria'
  e2e_wait_for 'MIDDLE INITIAL: Z'
  e2e_hex 0a
  e2e_wait_for 'ADAMS +M +Z'
  expect_stored Maria
  as JOHN
  e2e_wait_for 'ADAMS +M +Z'
  e2e_keys Escape
  e2e_wait_for 'Show BY NAME'
  leave_from_menu JOHN
  as MARY
  e2e_keys Escape
  e2e_wait_for 'Show BY NAME'
  leave_from_menu MARY
  expect_check_clean
}

list_shows_an_add_within_the_refresh() {
  new_folder
  start_operator MARY
  start_operator JOHN
  as MARY
  to_the_list
  as JOHN
  to_the_list
  e2e_keys IC
  e2e_type_member BAKER
  e2e_wait_for 'BAKER'
  # A second by default (the list tests time it exactly), the rest for the drawing and for a
  # machine busy with other tests.
  as MARY
  e2e_wait_for 'ADAMS.*' 1
  e2e_wait_for 'BAKER +A' 3
  e2e_keys Escape
  as JOHN
  e2e_keys Escape
  leave_from_menu MARY
  leave_from_menu JOHN
  expect_check_clean
}

a_third_joins_and_leaves() {
  new_folder
  start_operator MARY
  start_operator JOHN
  as MARY
  e2e_wait_for '2 OPERATORS' 4
  start_operator ANN
  as MARY
  e2e_wait_for '3 OPERATORS' 4
  # F2 as a plain terminal sends it: ESC O Q.
  e2e_hex 1b 4f 51
  e2e_wait_for '3 OPERATORS IN THIS FOLDER'
  e2e_wait_for 'MARY +\* *pts/'
  e2e_wait_for 'ANN +pts/[0-9]+ +[0-2][0-9]:[0-5][0-9] +MAIN MENU'
  e2e_keys Escape
  e2e_wait_gone 'IN THIS FOLDER'
  leave_from_menu ANN
  as MARY
  e2e_wait_for '2 OPERATORS' 4
  leave_from_menu JOHN
  leave_from_menu MARY
}

jobs_while_two_type() {
  new_folder
  start_operator MARY
  start_operator JOHN
  as MARY
  to_the_list
  e2e_keys IC
  e2e_wait_for 'Record will be Added'
  e2e_keys Enter
  e2e_text "CARTER"
  as JOHN
  to_the_list
  e2e_keys Down Enter
  e2e_wait_for 'Record will be Changed'
  e2e_keys Enter Enter
  e2e_text "Bobby"
  local out
  out=$(cd "$FOLDER" && "$GUILD" --export csv 2>&1) || e2e_fail "--export failed: $out"
  for name in ADAMS JONES MILLER SMITH TAYLOR; do
    grep -q "$name" <<< "$out" || e2e_fail "the export lacks $name"
  done
  (cd "$FOLDER" && "$GUILD" --backup "$E2E_DIR/backup" >/dev/null 2>&1) || e2e_fail "--backup failed"
  (cd "$E2E_DIR/backup" && "$GUILD" --check >/dev/null 2>&1) || e2e_fail "the backup is not sound"
  # Both save after the jobs: nothing was held up.
  as MARY
  e2e_hex 0a
  e2e_text "Ann"
  e2e_hex 0a
  e2e_text "0101"
  e2e_hex 0a
  e2e_wait_for 'CARTER'
  as JOHN
  e2e_hex 0a
  e2e_wait_for 'JONES +B'
  e2e_keys Escape
  as MARY
  e2e_keys Escape
  leave_from_menu JOHN
  leave_from_menu MARY
  expect_stored CARTER
  expect_stored Bobby
  expect_check_clean
}

rebuild_parks_both() {
  new_folder
  start_operator MARY
  start_operator JOHN
  as JOHN
  to_the_list
  (cd "$FOLDER" && GUILD_OPERATOR=KEEPER "$GUILD" --rebuild --wait 30 >"$E2E_DIR/rebuild.out" 2>&1;
   echo $? >"$E2E_DIR/rebuild.rc") &
  as MARY
  e2e_wait_for 'CLOSED FOR MAINTENANCE BY KEEPER: WAITING'
  as JOHN
  e2e_wait_for 'CLOSED FOR MAINTENANCE BY KEEPER: WAITING'
  wait
  [ "$(cat "$E2E_DIR/rebuild.rc")" = 0 ] || e2e_fail "--rebuild: $(cat "$E2E_DIR/rebuild.out")"
  e2e_wait_gone 'CLOSED FOR MAINTENANCE'
  e2e_wait_for 'ADAMS'
  e2e_keys Escape
  as MARY
  e2e_wait_gone 'CLOSED FOR MAINTENANCE'
  leave_from_menu MARY
  leave_from_menu JOHN
  expect_check_clean
}

e2e_scenario "held, then refused with theirs" held_then_refused_with_theirs
e2e_scenario "a list shows an add" list_shows_an_add_within_the_refresh
e2e_scenario "a third joins and leaves" a_third_joins_and_leaves
e2e_scenario "export and backup while two type" jobs_while_two_type
e2e_scenario "a rebuild parks both" rebuild_parks_both
tmux -L "$E2E_SOCKET" kill-server 2>/dev/null || true
e2e_done
