#!/usr/bin/env bash
# A power cut in the flush of an add: the disk kept the new header (counting the new member)
# but not the member's record. With the repair mark the run left, --check says what the next
# start mends and writes nothing; the real program's next start sets the header right,
# rebuilds the keys and shows every member saved before; the files then check sound.
# Argument 1: the guild binary.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
GUILD=${1:?usage: power_cut_e2e.sh path/to/guild}
GUILD=$(cd "$(dirname "$GUILD")" && pwd)/$(basename "$GUILD")
e2e_init

club=$E2E_DIR/club
record_count() { od -An -tu4 -j5 -N4 "$club/GUILD.DAT" | tr -d ' '; }

header_ahead_of_record() {
  printf '%s\r\n' 'Last name,First name,Club,Birthday' 'ADAMS,ANN,ROTARY,01-02' \
    'BAKER,BOB,ROTARY,03-04' 'CLARK,CAROL,LIONS,05-06' > "$E2E_DIR/three.csv"
  printf '%s\r\n' 'Last name,First name,Club,Birthday' 'DAVIS,DAN,LIONS,07-08' > "$E2E_DIR/one.csv"
  "$GUILD" --data "$club" --import csv "$E2E_DIR/three.csv" --add-clubs >/dev/null 2>&1 ||
    e2e_fail "import of three failed"
  cp "$club/GUILD.DAT" "$E2E_DIR/before.dat"
  "$GUILD" --data "$club" --import csv "$E2E_DIR/one.csv" >/dev/null 2>&1 || e2e_fail "import of one failed"
  [ "$(record_count)" = 4 ] || e2e_fail "four records expected, header says $(record_count)"
  # The disk as the cut left it: the new header over the old records, and the mark.
  { head -c 85 "$club/GUILD.DAT"; tail -c +86 "$E2E_DIR/before.dat"; } > "$E2E_DIR/cut.dat"
  cp "$E2E_DIR/cut.dat" "$club/GUILD.DAT"
  echo "left by a run that did not end" > "$club/GUILD.FIX"

  local out rc
  out=$("$GUILD" --data "$club" --check 2>&1); rc=$?
  [ "$rc" = 1 ] || e2e_fail "--check exit code $rc: $out"
  grep -q 'GUILD.DAT: the header counts 4 records, the file holds 3 (the last change was cut short' \
    <<<"$out" || e2e_fail "--check did not name the header: $out"
  cmp -s "$club/GUILD.DAT" "$E2E_DIR/cut.dat" || e2e_fail "--check wrote the data file"

  e2e_start -- "$GUILD" --data "$club"
  e2e_wait_for 'Show BY NAME'
  e2e_keys Enter
  e2e_wait_for 'CLARK'
  local screen
  screen=$(e2e_screen)
  for name in ADAMS BAKER CLARK; do
    grep -q "$name" <<<"$screen" || e2e_fail "$name not in the browse: $screen"
  done
  ! grep -q DAVIS <<<"$screen" || e2e_fail "the member the disk never got is shown"
  e2e_keys Escape
  e2e_wait_for 'Show BY NAME'
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0

  [ ! -e "$club/GUILD.FIX" ] || e2e_fail "the mark is still there"
  [ "$(record_count)" = 3 ] || e2e_fail "the header still counts $(record_count)"
  out=$("$GUILD" --data "$club" --check 2>&1) || e2e_fail "the files do not check sound: $out"
}

e2e_scenario "a header ahead of its record" header_ahead_of_record
e2e_done
