#!/usr/bin/env bash
# The command line of the real program: unknown options and -h without a terminal, the data
# folder from --data and GUILD_DATA (made when missing), else the current folder when it
# holds a roster, else the user's data folder, named by --help; and --backup: a
# byte-for-byte copy, refused while the roster holds the files.
# Argument 1: the guild binary.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
GUILD=${1:?usage: command_line_e2e.sh path/to/guild}
GUILD=$(cd "$(dirname "$GUILD")" && pwd)/$(basename "$GUILD")
e2e_init

files="GUILD.DAT GUILD.K01 GUILD.K02 GUILD.K03 GUILD.K04 GUILD.K05 GUILD.K06 GUILD.MEM ORGANZTN.DAT ORGANZTN.K01"

options_without_terminal() {
  local out err rc
  for bad in --bogus -x --export=csv; do
    out=$("$GUILD" "$bad" 2>"$E2E_DIR/err" </dev/null); rc=$?
    [ "$rc" = 2 ] || e2e_fail "$bad: exit code $rc, expected 2"
    [ -z "$out" ] || e2e_fail "$bad wrote to standard output: $out"
    err=$(head -n 1 "$E2E_DIR/err")
    case "$err" in "guild: "*"'$bad'"* | "guild: "*"'${bad%%=*}'"*) ;; *) e2e_fail "$bad: message [$err]" ;; esac
    [ "$(wc -l < "$E2E_DIR/err")" -le 2 ] || e2e_fail "$bad: the message is not short"
  done
  for help in -h --help /?; do
    out=$("$GUILD" "$help" </dev/null); rc=$?
    [ "$rc" = 0 ] || e2e_fail "$help: exit code $rc"
    case "$out" in "Usage: guild"*) ;; *) e2e_fail "$help: no usage" ;; esac
  done
  out=$("$GUILD" --version </dev/null)
  [ "$out" = "guild Version 2.1 Release 2105" ] || e2e_fail "--version: [$out]"
}

# The roster started with --data (or GUILD_DATA) in a folder that does not exist yet makes
# it and its files there, not in the current folder.
start_in() {
  local folder=$1
  shift
  e2e_start "$@"
  e2e_wait_for 'Show BY NAME'
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
  for f in $files; do [ -f "$folder/$f" ] || e2e_fail "$f not made in $folder"; done
  [ ! -e "$(e2e_run_dir)/GUILD.DAT" ] || e2e_fail "files made in the current folder"
}
data_folder() {
  start_in "$E2E_DIR/a/b/club" -- "$GUILD" --data "$E2E_DIR/a/b/club"
  [ "$(stat -c %a "$E2E_DIR/a/b/club")" = 700 ] || e2e_fail "the data folder is not private"
  start_in "$E2E_DIR/env/club" -e "GUILD_DATA=$E2E_DIR/env/club" -- "$GUILD"
}

# Without --data and GUILD_DATA: an empty current folder gets nothing, the roster is made
# under the user's data folder, and every later start and job from anywhere finds it there;
# a folder that holds a roster (files copied from DOS, in lower case) is used as it is.
default_data_folder() {
  local home=$XDG_DATA_HOME/guild empty=$E2E_DIR/empty
  mkdir -p "$empty"
  out=$(cd "$empty" && GUILD_DATA= "$GUILD" --help | tail -n 2)
  [ "$out" = "$(printf 'The data folder here: %s\n  (the default, under XDG_DATA_HOME; made at the first start)' "$home")" ] ||
    e2e_fail "--help names [$out]"
  start_in "$home" -e GUILD_DATA= -- "$GUILD"
  [ "$(stat -c %a "$home")" = 700 ] || e2e_fail "the default data folder is not private"
  out=$(cd "$empty" && GUILD_DATA= "$GUILD" --help | tail -n 2 | head -n 1)
  [ "$out" = "The data folder here: $home" ] || e2e_fail "--help names [$out] once it exists"
  (cd "$empty" && GUILD_DATA= "$GUILD" --export csv --organizations > "$E2E_DIR/orgs.csv") ||
    e2e_fail "a job from an empty folder does not find the roster"
  [ -z "$(ls -A "$empty")" ] || e2e_fail "files made in the empty folder: $(ls -A "$empty")"
  # A relative XDG_DATA_HOME is ignored: ~/.local/share.
  start_in "$E2E_DIR/home/.local/share/guild" -e GUILD_DATA= -e XDG_DATA_HOME=rel \
    -e "HOME=$E2E_DIR/home" -- "$GUILD"
  # The old program's files, in lower case, are the roster of their folder.
  local dos=$E2E_DIR/dos
  mkdir -p "$dos"
  for f in GUILD.DAT ORGANZTN.DAT; do cp "$home/$f" "$dos/$(tr A-Z a-z <<< "$f")"; done
  rm -rf "$home"
  e2e_start -s "$dos" -e GUILD_DATA= -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
  [ ! -e "$home" ] || e2e_fail "the roster of the current folder was not used"
  [ -f "$(e2e_run_dir)/GUILD.K01" ] || e2e_fail "the keys were not made beside the old files"
}

# Without a controlling terminal (as `su - user -c guild` starts it) the roster takes the
# terminal of its standard input and output.
no_controlling_terminal() {
  e2e_start -- setsid -w "$GUILD"
  e2e_wait_for 'Show BY NAME'
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
  e2e_expect_stty_restored
  e2e_expect_primary_screen 'Show BY NAME'
}

backup() {
  local data=$E2E_DIR/a/b/club copy=$E2E_DIR/backup/one
  "$GUILD" --data "$data" --backup "$copy" || e2e_fail "backup failed"
  for f in $files; do cmp -s "$data/$f" "$copy/$f" || e2e_fail "$f differs in the backup"; done
  [ -z "$(find "$copy" -name '*.PART')" ] || e2e_fail "temporary files left in the backup"
  # A relative DIR is taken from the current folder, not from the data folder.
  (cd "$E2E_DIR" && "$GUILD" --data "$data" --backup rel) || e2e_fail "relative backup failed"
  [ -f "$E2E_DIR/rel/GUILD.DAT" ] || e2e_fail "relative backup not in the current folder"
  # Into the data folder itself: refused, nothing touched.
  "$GUILD" --data "$data" --backup "$data" 2>/dev/null && e2e_fail "backup onto itself ran"
  # While the roster has the files: refused with a reason, no copy made.
  e2e_start -- "$GUILD" --data "$data"
  e2e_wait_for 'Show BY NAME'
  local rc
  "$GUILD" --data "$data" --backup "$E2E_DIR/backup/two" 2>"$E2E_DIR/err"; rc=$?
  [ "$rc" = 1 ] || e2e_fail "backup beside the roster: exit code $rc"
  grep -q 'GUILD.DAT' "$E2E_DIR/err" || e2e_fail "the refusal does not name the file: $(cat "$E2E_DIR/err")"
  [ ! -e "$E2E_DIR/backup/two/GUILD.DAT" ] || e2e_fail "a backup was written beside the roster"
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
}

e2e_scenario "options without a terminal" options_without_terminal
e2e_scenario "data folder from --data and GUILD_DATA" data_folder
e2e_scenario "the default data folder" default_data_folder
e2e_scenario "no controlling terminal" no_controlling_terminal
e2e_scenario "backup" backup
e2e_done
