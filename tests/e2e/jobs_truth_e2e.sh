#!/usr/bin/env bash
# The jobs under bad input and faults, through the real command line, each case asserting the
# files and the message: the import from every kind of input (a file, "-", /dev/stdin, a
# process substitution, a FIFO) adds what it says; duplicates skipped; separators, UTF-16, a
# huge field and broken quotes said for what they are; a failed import into a new folder
# leaves no files; SIGTERM stops an import with the count and the line to resume from, and
# the same import run again adds the rest (after SIGKILL too); an export that cannot finish leaves FILE as it
# was, into a closed pipe says so, never writes a file of the roster's; the vCard UID is
# stable; export -> import -> export gives the same bytes with every field at its edge; a
# backup killed at each rename is all old or all new, with the data folder's modes; the lock
# word is waited for with a word and a time limit, and reported by --check at once; --check
# writes nothing; --rebuild beside the roster says so; a full disk (a small tmpfs, as root)
# says so first, an I/O error as one; a folder that takes no new files is said at start.
# Argument 1: the guild binary.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
GUILD=${1:?usage: jobs_truth_e2e.sh path/to/guild}
GUILD=$(cd "$(dirname "$GUILD")" && pwd)/$(basename "$GUILD")
e2e_init

HEADER='Last name,First name,Club,Home phone,Birthday,Memo'

# members FILE N [FIRST]: a CSV of N distinct members numbered from FIRST (0).
members() {
  awk -v n="$2" -v first="${3:-0}" -v header="$HEADER" 'BEGIN {
    printf "%s\r\n", header
    for (i = first; i < first + n; i++) printf "N%06d,F%d,,,01-02,\"memo %d\"\r\n", i, i, i
  }' > "$1"
}

# strace can kill a program at a system call here (ptrace may be refused in a container).
kills_at_calls() {
  touch "$E2E_DIR/probe"
  (strace -qq -f -o /dev/null -e trace=rename -e inject=rename:signal=SIGKILL:when=1 \
    mv "$E2E_DIR/probe" "$E2E_DIR/probe2") 2>/dev/null
  local rc=$?
  rm -f "$E2E_DIR/probe" "$E2E_DIR/probe2"
  [ "$rc" = 137 ]
}

# The members of a roster as exported (header row left out), one a line.
exported_rows() { "$GUILD" --data "$1" --export csv | tail -n +2; }
row_count() { exported_rows "$1" | wc -l; }
sums() { (cd "$1" && md5sum -- * 2>/dev/null); }

# counted N WORD: "1 WORD", "N WORDs".
counted() { if [ "$1" = 1 ]; then echo "1 $2"; else echo "$1 $2s"; fi; }

# expect_line FILE TEXT: FILE holds a line equal to TEXT.
expect_line() { grep -qxF -- "$2" "$1" || e2e_fail "no line [$2] in: $(cat "$1")"; }

import_inputs() {
  local csv=$E2E_DIR/m.csv fifo=$E2E_DIR/m.fifo way rc folder
  members "$csv" 40
  mkfifo "$fifo"
  for way in file dash dev_stdin substitution fifo; do
    folder=$E2E_DIR/in_$way
    case $way in
      file) "$GUILD" --data "$folder" --import csv "$csv" 2> "$E2E_DIR/err"; rc=$? ;;
      dash) cat "$csv" | "$GUILD" --data "$folder" --import csv - 2> "$E2E_DIR/err"; rc=$? ;;
      dev_stdin) cat "$csv" | "$GUILD" --data "$folder" --import csv /dev/stdin 2> "$E2E_DIR/err"; rc=$? ;;
      substitution) "$GUILD" --data "$folder" --import csv <(cat "$csv") 2> "$E2E_DIR/err"; rc=$? ;;
      fifo) cat "$csv" > "$fifo" & "$GUILD" --data "$folder" --import csv "$fifo" 2> "$E2E_DIR/err"; rc=$?; wait ;;
    esac
    [ "$rc" = 0 ] || e2e_fail "$way: exit $rc: $(cat "$E2E_DIR/err")"
    expect_line "$E2E_DIR/err" "guild: 40 members added, 0 clubs added, 0 rows refused, 0 duplicates skipped, 0 rows not read"
    [ "$(row_count "$folder")" = 40 ] || e2e_fail "$way: $(row_count "$folder") members in the roster"
    [ ! -e "$folder/GUILD.FIX" ] || e2e_fail "$way: the repair mark was left"
  done
}

duplicates() {
  local csv=$E2E_DIR/m.csv r=$E2E_DIR/dup rc
  members "$csv" 30
  "$GUILD" --data "$r" --import csv "$csv" 2>/dev/null || e2e_fail "first import"
  local before; before=$(sums "$r")
  "$GUILD" --data "$r" --import csv "$csv" --dry-run 2> "$E2E_DIR/err"; rc=$?
  [ "$rc" = 0 ] || e2e_fail "dry run: exit $rc"
  expect_line "$E2E_DIR/err" "guild: 0 members would be added, 0 clubs added, 0 rows refused, 30 duplicates skipped, 0 rows not read; nothing written (--dry-run)"
  grep -qxF 'guild: line 2: the same as a member already there (skipped; --allow-duplicates adds it)' "$E2E_DIR/err" ||
    e2e_fail "the duplicate rows are not named: $(cat "$E2E_DIR/err")"
  "$GUILD" --data "$r" --import csv "$csv" 2> "$E2E_DIR/err" || e2e_fail "second import: $(cat "$E2E_DIR/err")"
  expect_line "$E2E_DIR/err" "guild: 0 members added, 0 clubs added, 0 rows refused, 30 duplicates skipped, 0 rows not read"
  [ "$(row_count "$r")" = 30 ] || e2e_fail "the second import doubled the roster"
  "$GUILD" --data "$r" --import csv "$csv" --allow-duplicates 2> "$E2E_DIR/err" || e2e_fail "--allow-duplicates"
  [ "$(row_count "$r")" = 60 ] || e2e_fail "--allow-duplicates did not add them"
  # Fifty equal rows in one file: one member.
  { echo "$HEADER"; for _ in $(seq 50); do echo 'SAME,One,,,03-04,'; done; } > "$E2E_DIR/same.csv"
  "$GUILD" --data "$E2E_DIR/same" --import csv "$E2E_DIR/same.csv" 2> "$E2E_DIR/err" || e2e_fail "equal rows"
  expect_line "$E2E_DIR/err" "guild: 1 member added, 0 clubs added, 0 rows refused, 49 duplicates skipped, 0 rows not read"
}

# Inputs the import refuses, each with its message, none writing a byte.
refused_inputs() {
  local r=$E2E_DIR/ref name input message rc before
  members "$E2E_DIR/seed.csv" 3
  "$GUILD" --data "$r" --import csv "$E2E_DIR/seed.csv" 2>/dev/null || e2e_fail "seed"
  printf 'Last name;First name;Birthday\r\nA;B;01-02\r\n' > "$E2E_DIR/semicolons.csv"
  printf 'Last name\tBirthday\r\nA\t01-02\r\n' > "$E2E_DIR/tabs.csv"
  printf 'Last name,Birthday\r\nA,01-02\r\n' | iconv -f UTF-8 -t UTF-16 > "$E2E_DIR/utf16.csv"
  { printf 'Last name,Birthday,Memo\r\nA,01-02,"'; head -c 70000 /dev/zero | tr '\0' x; printf '"\r\n'; } > "$E2E_DIR/huge.csv"
  printf 'Last name,Birthday\r\nA,01-02\r\n"B"x,01-02\r\nC,01-02\r\n' > "$E2E_DIR/quotes.csv"
  while IFS='|' read -r name message; do
    before=$(sums "$r")
    "$GUILD" --data "$r" --import csv "$E2E_DIR/$name.csv" 2> "$E2E_DIR/err"; rc=$?
    [ "$rc" = 1 ] || e2e_fail "$name: exit $rc"
    expect_line "$E2E_DIR/err" "$message"
    [ "$before" = "$(sums "$r")" ] || e2e_fail "$name changed the files"
  done <<'EOF'
semicolons|guild: line 1: the header is separated by semicolons, not commas: save the file as CSV with commas
tabs|guild: line 1: the header is separated by tabs, not commas: save the file as CSV with commas
utf16|guild: line 1: the file is UTF-16 text; save it as UTF-8 (CSV UTF-8) and import that
huge|guild: line 2: a field longer than 65536 bytes; the rest of the file was not read
quotes|guild: nothing written: 0 rows refused, 0 duplicates skipped, the rows from line 3 on not read (--partial adds the good rows)
EOF
  # --partial adds what came before the break and says what was never read.
  "$GUILD" --data "$r" --import csv "$E2E_DIR/quotes.csv" --partial 2> "$E2E_DIR/err"; rc=$?
  [ "$rc" = 1 ] || e2e_fail "--partial at broken quotes: exit $rc"
  expect_line "$E2E_DIR/err" "guild: 1 member added, 0 clubs added, 0 rows refused, 0 duplicates skipped, the rows from line 3 on not read"
  # Into a new folder: a failed import leaves no roster files behind.
  "$GUILD" --data "$E2E_DIR/fresh" --import csv "$E2E_DIR/semicolons.csv" 2>/dev/null &&
    e2e_fail "the import of a wrong file into a new folder ran"
  [ -z "$(ls -A "$E2E_DIR/fresh")" ] || e2e_fail "a failed import left files: $(ls "$E2E_DIR/fresh")"
}

# import_on_a_tty DIR CSV LOG: starts the import in the background on a terminal (script(1)),
# so that its progress line shows, and waits until it has added 8192 members; the import's
# pid in IMPORT_PID, the terminal's output in LOG, script's pid in SCRIPT_PID.
import_on_a_tty() {
  local folder=$1 csv=$2 log=$3
  rm -f "$E2E_DIR/import.pid" "$log"
  script -qfec "echo \$\$ > $(printf '%q' "$E2E_DIR/import.pid"); exec $(printf '%q' "$GUILD") --data $(printf '%q' "$folder") --import csv $(printf '%q' "$csv")" "$log" > /dev/null 2>&1 < /dev/null &
  SCRIPT_PID=$!
  e2e_poll 30 grep -qs 'adding member 8192' "$log" || e2e_fail "the adds never began: $(cat "$log")"
  e2e_poll 5 test -s "$E2E_DIR/import.pid" || e2e_fail "no pid of the import"
  IMPORT_PID=$(cat "$E2E_DIR/import.pid")
}

# The last line the import wrote on its terminal.
last_line_of() { tr '\r' '\n' < "$1" | grep -v -e '^$' -e '^Script ' | tail -n 1; }

# The process has its handler of SIGINT in place (bit 2 of SigCgt).
catches_sigint() {
  local mask
  mask=$(awk '/^SigCgt:/ { print $2 }' "/proc/$1/status" 2>/dev/null) || return 1
  [ -n "$mask" ] && (( 0x$mask & 2 ))
}

# SIGTERM in the middle of the adds: the count of what is in, the line to resume from; the
# same import again adds the rest, the members in already skipped as duplicates.
import_stopped() {
  local csv=$E2E_DIR/big.csv r=$E2E_DIR/stopped rows=40000 pid rc line added unread resume
  members "$csv" "$rows"
  import_on_a_tty "$r" "$csv" "$E2E_DIR/tty.log"
  kill -TERM "$IMPORT_PID"
  wait "$SCRIPT_PID"; rc=$?
  line=$(last_line_of "$E2E_DIR/tty.log")
  [ "$rc" = 255 ] || e2e_fail "exit $rc after SIGTERM: $line"
  [[ "$line" =~ ^"guild: stopped by SIGTERM: "([0-9]+)" member"s?" added, 0 clubs added, 0 rows refused, 0 duplicates skipped, "([0-9]+)" rows not read (resume from line "([0-9]+)")"$ ]] ||
    e2e_fail "the stop said [$line]"
  added=${BASH_REMATCH[1]} unread=${BASH_REMATCH[2]} resume=${BASH_REMATCH[3]}
  [ $((added + unread)) = "$rows" ] || e2e_fail "$added added and $unread not read of $rows"
  [ "$resume" = $((added + 2)) ] || e2e_fail "resume from line $resume after $added members"
  [ "$(row_count "$r")" = "$added" ] || e2e_fail "the roster holds $(row_count "$r"), the stop said $added"
  [ ! -e "$r/GUILD.FIX" ] || e2e_fail "a clean stop left the repair mark"
  "$GUILD" --data "$r" --check > /dev/null || e2e_fail "not sound after the stop"
  "$GUILD" --data "$r" --import csv "$csv" 2> "$E2E_DIR/err" || e2e_fail "the import again"
  expect_line "$E2E_DIR/err" "guild: $(counted "$unread" member) added, 0 clubs added, 0 rows refused, $(counted "$added" duplicate) skipped, 0 rows not read"
  [ "$(row_count "$r")" = "$rows" ] || e2e_fail "not every member after the second run"
  # Stopped while the input is still coming: nothing written.
  local before writer; before=$(sums "$r")
  mkfifo "$E2E_DIR/slow"
  "$GUILD" --data "$r" --import csv - < "$E2E_DIR/slow" 2> "$E2E_DIR/err" &
  pid=$!
  { cat "$csv"; sleep 30; } > "$E2E_DIR/slow" &
  writer=$!
  e2e_poll 10 catches_sigint "$pid" || e2e_fail "the import never caught SIGINT"
  sleep 0.2
  kill -INT "$pid"
  wait "$pid"; rc=$?
  kill "$writer" 2>/dev/null; wait "$writer" 2>/dev/null
  [ "$rc" = 255 ] || e2e_fail "Ctrl-C while reading: exit $rc"
  expect_line "$E2E_DIR/err" "guild: stopped by Ctrl-C (SIGINT) while reading standard input: nothing written"
  [ "$before" = "$(sums "$r")" ] || e2e_fail "a stop while reading changed the files"
}

# SIGKILL in the middle of the adds (a kill keeps every write): what the files hold after the
# next start's rebuild is said by the same import run again, which adds only the rest.
import_killed() {
  local csv=$E2E_DIR/big.csv r=$E2E_DIR/killed rows=40000
  members "$csv" "$rows"
  import_on_a_tty "$r" "$csv" "$E2E_DIR/tty.log"
  kill -KILL "$IMPORT_PID"
  wait "$SCRIPT_PID" 2>/dev/null
  # --check says the run did not end cleanly; --rebuild does what the next start does.
  "$GUILD" --data "$r" --check > "$E2E_DIR/out" && e2e_fail "--check after the kill found all sound"
  "$GUILD" --data "$r" --rebuild > /dev/null || e2e_fail "the rebuild after the kill"
  local there; there=$(row_count "$r")
  "$GUILD" --data "$r" --import csv "$csv" 2> "$E2E_DIR/err" || e2e_fail "the import again: $(tail -n 1 "$E2E_DIR/err")"
  expect_line "$E2E_DIR/err" "guild: $(counted $((rows - there)) member) added, 0 clubs added, 0 rows refused, $(counted "$there" duplicate) skipped, 0 rows not read"
  [ "$(grep -c 'the same as a member already there' "$E2E_DIR/err")" -le 10 ] || e2e_fail "every duplicate listed"
  [ "$(row_count "$r")" = "$rows" ] || e2e_fail "$(row_count "$r") members, not $rows"
  "$GUILD" --data "$r" --check > "$E2E_DIR/out" || e2e_fail "not sound: $(cat "$E2E_DIR/out")"
}

exports() {
  local r=$E2E_DIR/ex out=$E2E_DIR/out.csv rc name
  members "$E2E_DIR/m.csv" 1500
  "$GUILD" --data "$r" --import csv "$E2E_DIR/m.csv" 2>/dev/null || e2e_fail "seed"
  "$GUILD" --data "$r" --export csv "$out" || e2e_fail "export"
  local good; good=$(md5sum < "$out")
  # A file size limit (as a full disk): the export fails, the old export stays whole.
  bash -c "ulimit -f 64; exec \"\$0\" --data \"\$1\" --export vcard \"\$2\"" "$GUILD" "$r" "$out" 2> "$E2E_DIR/err"; rc=$?
  [ "$rc" = 1 ] || e2e_fail "an export past the size limit: exit $rc"
  grep -q "^guild: cannot write $out.*it is as it was$" "$E2E_DIR/err" || e2e_fail "message: $(cat "$E2E_DIR/err")"
  [ "$good" = "$(md5sum < "$out")" ] || e2e_fail "a failed export changed the old one"
  [ -z "$(find "$E2E_DIR" -maxdepth 1 -name '.out.csv.tmp-*')" ] || e2e_fail "a temporary file was left"
  # Killed before its rename: FILE is the old export.
  if ! kills_at_calls; then
    echo "SKIP: strace cannot kill at a system call here"
  else
  (strace -qq -f -o /dev/null -e trace=rename -e inject=rename:signal=SIGKILL:when=1 \
    "$GUILD" --data "$r" --export vcard "$out") 2>/dev/null; rc=$?
  [ "$rc" = 137 ] || e2e_fail "the kill at the export's rename did not happen (exit $rc)"
  [ "$good" = "$(md5sum < "$out")" ] || e2e_fail "an export killed before its rename changed FILE"
  rm -f "$E2E_DIR"/.out.csv.tmp-*
  fi
  # Through a symbolic link: the file it names is replaced, the link kept.
  ln -s out.csv "$E2E_DIR/link.csv"
  "$GUILD" --data "$r" --export vcard "$E2E_DIR/link.csv" || e2e_fail "export through a link"
  [ -L "$E2E_DIR/link.csv" ] && head -n 1 "$out" | grep -q '^BEGIN:VCARD' || e2e_fail "the link was not followed"
  "$GUILD" --data "$r" --export csv "$out" || e2e_fail "export again"
  # Into a closed pipe: a message and exit 1.
  "$GUILD" --data "$r" --export csv 2> "$E2E_DIR/err" | head -c 100 > /dev/null
  rc=${PIPESTATUS[0]}
  [ "$rc" = 1 ] || e2e_fail "export into a closed pipe: exit $rc"
  expect_line "$E2E_DIR/err" "guild: the output was closed before the export ended"
  # Never a file the roster reads or writes, whatever its letter case, there or not.
  for name in GUILD.FIX KORVENT.DMP guild.dat Guild.K03 ORGANZTN.MEM organztn.k01 GUILD.K01.TMP GUILD.WAL OPTIONS.CTL; do
    local before; before=$(sums "$r")
    "$GUILD" --data "$r" --export csv "$r/$name" 2> "$E2E_DIR/err"; rc=$?
    [ "$rc" = 1 ] || e2e_fail "export to $name: exit $rc"
    expect_line "$E2E_DIR/err" "guild: $r/$name is one of the roster's own files: nothing written"
    [ "$before" = "$(sums "$r")" ] || e2e_fail "export to $name changed the folder"
  done
  "$GUILD" --data "$r" --export csv "$r/guild.csv" || e2e_fail "a CSV beside the files is refused"
  # The vCard UID: one per member, the same at every export.
  "$GUILD" --data "$r" --export vcard "$E2E_DIR/a.vcf" && "$GUILD" --data "$r" --export vcard --order birthday "$E2E_DIR/b.vcf" ||
    e2e_fail "vcard export"
  [ "$(grep -c '^UID:urn:uuid:' "$E2E_DIR/a.vcf")" = 1500 ] || e2e_fail "not one UID a card"
  [ "$(grep '^UID:' "$E2E_DIR/a.vcf" | sort -u | wc -l)" = 1500 ] || e2e_fail "two cards share a UID"
  [ "$(grep '^UID:' "$E2E_DIR/a.vcf" | sort)" = "$(grep '^UID:' "$E2E_DIR/b.vcf" | sort)" ] ||
    e2e_fail "the UIDs changed between exports"
}

# Every field at its edge: export -> import into an empty folder -> export, the same bytes.
round_trip_at_the_edges() {
  local one=$E2E_DIR/edge1 two=$E2E_DIR/edge2
  {
    printf '%s\r\n' 'Last name,First name,Middle initial,Club,Office held,Street,City,State,ZIP code,Home phone,Work phone,Date joined,Birthday,Spouse,Memo'
    printf '%s\r\n' 'BLANKBIRTH,,,,,,,,,,,,,,'
    printf '%s\r\n' 'ELEVEN,Digits,,,,,,,,12345678901,99999999999,,01-01,,'
    printf '%s\r\n' 'SIGN,Phone,,,,,,,,-5551234,-1,,01-01,,'
    printf '%s\r\n' 'LEAD,Blanks,,  Lead club,  Office,   Street,  City, S,  ZIP,,,,01-01,  Spouse,'
    printf '%s\r\n' 'NUL,AqB,,,,,,,,,,,02-30,,memozline'
    printf '%s\r\n' 'ODD,Birthday,,,,,,,,,,1801-01-01,99-99,,'
    printf '%s\r\n' 'BIG,Birthday,,,,,,,,,,2099-12-31,#12345,,'
    printf '%s\r\n' 'NEG,Birthday,,,,,,,,,,#-7,#-42,,'
    printf '%s\r\n' 'WRAP,Column,,,,,,,,,,,01-01,,"1234567890 1234567890 123456789012 wordon35 next"'
  } > "$E2E_DIR/edges.csv"
  "$GUILD" --data "$one" --import csv "$E2E_DIR/edges.csv" --add-clubs 2> "$E2E_DIR/err" ||
    e2e_fail "the edge rows were refused: $(cat "$E2E_DIR/err")"
  # A zero byte in a name and in a memo, as another program may leave them.
  local file text middle at
  while read -r file text middle; do
    at=$(grep -obaF "$text" "$one/$file" | head -n 1 | cut -d: -f1)
    [ -n "$at" ] || e2e_fail "$text is not in $file"
    printf '\0' | dd of="$one/$file" bs=1 seek=$((at + middle)) conv=notrunc status=none
  done <<'EOF'
GUILD.DAT AqB 1
GUILD.MEM memozline 4
EOF
  "$GUILD" --data "$one" --export csv "$E2E_DIR/a.csv" || e2e_fail "export one"
  "$GUILD" --data "$two" --import csv "$E2E_DIR/a.csv" --add-clubs 2> "$E2E_DIR/err" ||
    e2e_fail "the export was refused by the import: $(cat "$E2E_DIR/err")"
  "$GUILD" --data "$two" --export csv "$E2E_DIR/b.csv" || e2e_fail "export two"
  cmp "$E2E_DIR/a.csv" "$E2E_DIR/b.csv" || e2e_fail "the round trip changed: $(diff <(cat -A "$E2E_DIR/a.csv") <(cat -A "$E2E_DIR/b.csv"))"
  grep -q '"  Lead club"' "$E2E_DIR/a.csv" || e2e_fail "leading blanks were lost"
  grep -q '"12345678901","99999999999"' "$E2E_DIR/a.csv" || e2e_fail "eleven digits were lost"
  grep -q '"-5551234","-1"' "$E2E_DIR/a.csv" || e2e_fail "the phone's sign was lost"
  grep -q '^"BLANKBIRTH"\(,""\)*'$'\r''$' "$E2E_DIR/a.csv" || e2e_fail "the blank birthday changed"
  grep -q '^"NEG","Birthday".*,"#-7","#-42",' "$E2E_DIR/a.csv" ||
    e2e_fail "a date or birthday no calendar gives changed"
  # The memo's word that ends in column 35 goes down a line, as in the form.
  grep -q '"1234567890 1234567890 123456789012'$'\n''wordon35 next"' "$E2E_DIR/a.csv" ||
    e2e_fail "the memo wrap at column 35: $(grep WRAP "$E2E_DIR/a.csv" | cat -A)"
  "$GUILD" --data "$one" --export vcard "$E2E_DIR/e.vcf" || e2e_fail "vcard"
  grep -q '^BDAY;VALUE=text:02-30'$'\r''$' "$E2E_DIR/e.vcf" || e2e_fail "02-30 went out as a date"
}

# The backup folder: all old or all new whenever the backup is killed (before each rename),
# with the modes of the data folder, --check saying it is whole.
backup_killed_at_each_rename() {
  local r=$E2E_DIR/bk dir=$E2E_DIR/backups/latest when rc f
  members "$E2E_DIR/m.csv" 20
  "$GUILD" --data "$r" --import csv "$E2E_DIR/m.csv" 2>/dev/null || e2e_fail "seed"
  if ! kills_at_calls; then echo "SKIP: strace cannot kill at a system call here"; return 0; fi
  # The first backup killed at its one rename: no DIR, and the next backup is whole.
  (strace -qq -f -o /dev/null -e trace=rename -e inject=rename:signal=SIGKILL:when=1 \
    "$GUILD" --data "$r" --backup "$dir") 2>/dev/null; rc=$?
  [ "$rc" = 137 ] || e2e_fail "the kill at the first backup's rename did not happen (exit $rc)"
  [ ! -e "$dir" ] || e2e_fail "a backup killed before its rename left DIR"
  "$GUILD" --data "$r" --backup "$dir" || e2e_fail "first backup"
  [ "$(stat -c %a "$dir")" = 700 ] || e2e_fail "backup folder mode $(stat -c %a "$dir")"
  for f in "$dir"/*; do [ "$(stat -c %a "$f")" = 600 ] || e2e_fail "$f mode $(stat -c %a "$f")"; done
  "$GUILD" --data "$dir" --check > "$E2E_DIR/out" || e2e_fail "the backup is not whole: $(cat "$E2E_DIR/out")"
  local old; old=$(sums "$dir")
  members "$E2E_DIR/more.csv" 20 100
  "$GUILD" --data "$r" --import csv "$E2E_DIR/more.csv" 2>/dev/null || e2e_fail "more members"
  local new; new=$(sums "$r")
  # Killed before the first rename (the exchange), then before the second (the old folder
  # moved aside): DIR is the old backup, then the new one; never a mix.
  # (strace counts each system call apart: the exchange is the first renameat2, the move
  # aside the first rename.)
  for when in 1 2; do
    local call=renameat2
    [ "$when" = 2 ] && call=rename
    (strace -qq -f -o /dev/null -e trace=rename,renameat,renameat2 \
      -e inject=$call:signal=SIGKILL:when=1 \
      "$GUILD" --data "$r" --backup "$dir") 2>/dev/null; rc=$?
    [ "$rc" = 137 ] || e2e_fail "the kill at rename $when did not happen (exit $rc)"
    case $when in
      1) [ "$(sums "$dir")" = "$old" ] || e2e_fail "killed before the exchange: DIR is not the old backup" ;;
      2) [ "$(sums "$dir")" = "$new" ] || e2e_fail "killed after the exchange: DIR is not the new backup" ;;
    esac
    "$GUILD" --data "$dir" --check > "$E2E_DIR/out" || e2e_fail "after the kill at $when: $(cat "$E2E_DIR/out")"
  done
  "$GUILD" --data "$r" --backup "$dir" || e2e_fail "a backup after the kills"
  [ "$(sums "$dir")" = "$new" ] || e2e_fail "the last backup is not the data"
  [ "$(ls -A "$E2E_DIR/backups")" = latest ] || e2e_fail "leftovers: $(ls -A "$E2E_DIR/backups")"
  # A folder holding the user's own files is not replaced.
  mkdir -p "$E2E_DIR/mine" && echo keep > "$E2E_DIR/mine/letter.txt"
  "$GUILD" --data "$r" --backup "$E2E_DIR/mine" 2> "$E2E_DIR/err" && e2e_fail "backup over a folder of other files"
  [ "$(cat "$E2E_DIR/mine/letter.txt")" = keep ] || e2e_fail "the user's file was touched"
}

# The lock word of a program that died holding the file: jobs wait saying so and give up;
# Ctrl-C ends the wait; --check reports it at once.
lock_word() {
  local r=$E2E_DIR/locked rc start pid
  members "$E2E_DIR/m.csv" 5
  "$GUILD" --data "$r" --import csv "$E2E_DIR/m.csv" 2>/dev/null || e2e_fail "seed"
  printf '\x01\x00\x00\x00' | dd of="$r/GUILD.DAT" bs=1 seek=71 conv=notrunc status=none
  local before; before=$(sums "$r")
  start=$SECONDS
  "$GUILD" --data "$r" --check > "$E2E_DIR/out" 2>&1; rc=$?
  [ "$rc" = 1 ] || e2e_fail "--check on a lock word: exit $rc"
  [ $((SECONDS - start)) -le 2 ] || e2e_fail "--check waited"
  grep -q "GUILD.DAT: its header says another program has it locked" "$E2E_DIR/out" || e2e_fail "--check: $(cat "$E2E_DIR/out")"
  grep -q "ORGANZTN.DAT: sound" "$E2E_DIR/out" || e2e_fail "--check stopped at the lock: $(cat "$E2E_DIR/out")"
  for job in "--export csv" "--backup $E2E_DIR/lockbk" "--import csv $E2E_DIR/m.csv" "--rebuild"; do
    # shellcheck disable=SC2086
    "$GUILD" --data "$r" $job --wait 1 > /dev/null 2> "$E2E_DIR/err"; rc=$?
    [ "$rc" = 1 ] || e2e_fail "$job on a lock word: exit $rc"
    grep -q "^guild: waiting for $r/GUILD.DAT: its header says another program has it locked (giving up after 1 seconds; Ctrl-C stops)$" "$E2E_DIR/err" ||
      [ "$job" = "--rebuild" ] || e2e_fail "$job: no word of the wait: $(cat "$E2E_DIR/err")"
  done
  grep -q "gave up waiting" "$E2E_DIR/err" || true
  "$GUILD" --data "$r" --export csv --wait 30 > /dev/null 2> "$E2E_DIR/err" &
  pid=$!
  e2e_poll 5 grep -q waiting "$E2E_DIR/err" || e2e_fail "no word of the wait"
  kill -INT "$pid"
  start=$SECONDS
  wait "$pid"; rc=$?
  [ "$rc" = 255 ] || e2e_fail "Ctrl-C in the wait: exit $rc"
  [ $((SECONDS - start)) -le 2 ] || e2e_fail "Ctrl-C did not end the wait at once"
  grep -q "stopped by Ctrl-C (SIGINT)" "$E2E_DIR/err" || e2e_fail "Ctrl-C: $(cat "$E2E_DIR/err")"
  [ "$before" = "$(sums "$r")" ] || e2e_fail "the waits changed the files"
  [ ! -e "$r/KORVENT.DMP" ] || e2e_fail "a dump was written"
}

# --check writes nothing even on a damaged file; --rebuild beside the roster says so.
check_and_rebuild() {
  local r=$E2E_DIR/dmg rc
  members "$E2E_DIR/m.csv" 5
  "$GUILD" --data "$r" --import csv "$E2E_DIR/m.csv" 2>/dev/null || e2e_fail "seed"
  printf 'XX' | dd of="$r/GUILD.DAT" bs=1 seek=0 conv=notrunc status=none
  local before; before=$(sums "$r")
  "$GUILD" --data "$r" --check > "$E2E_DIR/out" 2> "$E2E_DIR/err"; rc=$?
  [ "$rc" = 1 ] || e2e_fail "--check on a damaged file: exit $rc"
  expect_line "$E2E_DIR/out" "$r/GUILD.DAT: damaged, it cannot be opened (INVALID DATA FILE)"
  grep -q "ORGANZTN.DAT: sound" "$E2E_DIR/out" || e2e_fail "the other file was not checked"
  [ ! -s "$E2E_DIR/err" ] || e2e_fail "--check wrote to stderr: $(cat "$E2E_DIR/err")"
  [ "$before" = "$(sums "$r")" ] || e2e_fail "--check changed the folder (a dump?)"
  # What a key build cannot mend is said, and the exit code says so too.
  local m=$E2E_DIR/memo
  "$GUILD" --data "$m" --import csv "$E2E_DIR/m.csv" 2>/dev/null || e2e_fail "seed memo"
  printf 'x' >> "$m/GUILD.MEM"
  "$GUILD" --data "$m" --rebuild > "$E2E_DIR/out" 2>&1; rc=$?
  [ "$rc" = 1 ] || e2e_fail "--rebuild on a damaged memo file: exit $rc"
  grep -q "^$m/GUILD.DAT: key files rebuilt$" "$E2E_DIR/out" || e2e_fail "rebuild: $(cat "$E2E_DIR/out")"
  grep -q "^not mended: $m/GUILD.MEM: " "$E2E_DIR/out" || e2e_fail "the memo damage was not said: $(cat "$E2E_DIR/out")"
  local s=$E2E_DIR/run
  members "$E2E_DIR/m.csv" 3
  mkdir -p "$s"
  "$GUILD" --data "$s" --import csv "$E2E_DIR/m.csv" 2>/dev/null || e2e_fail "seed two"
  e2e_start -k -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
  "$GUILD" --data "$s" --rebuild > /dev/null 2> "$E2E_DIR/err"; rc=$?
  [ "$rc" = 1 ] || e2e_fail "--rebuild beside the roster: exit $rc"
  expect_line "$E2E_DIR/err" "guild: $s/GUILD.DAT: the roster (or another job) is running on these files; end it, then rebuild"
  [ ! -e "$s/KORVENT.DMP" ] || e2e_fail "--rebuild beside the roster wrote a dump"
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
}

# A small full file system (tmpfs, as root): the import halts saying first that the disk is
# full, the members there before stay; an export keeps the old file.
full_disk() {
  if [ "$(id -u)" != 0 ]; then echo "SKIP: the full disk needs root (a tmpfs mount)"; return 0; fi
  local m=$E2E_DIR/small rc
  mkdir -p "$m"
  mount -t tmpfs -o size=512k tmpfs "$m" 2>/dev/null || { echo "SKIP: no tmpfs mount here"; return 0; }
  members "$E2E_DIR/m.csv" 20
  "$GUILD" --data "$m/r" --import csv "$E2E_DIR/m.csv" 2>/dev/null || { umount "$m"; e2e_fail "seed"; }
  "$GUILD" --data "$m/r" --export csv "$m/old.csv" || { umount "$m"; e2e_fail "export"; }
  local good; good=$(md5sum < "$m/old.csv")
  # Full to the last block but a few, so that the mark goes in and an add meets the end.
  dd if=/dev/zero of="$m/filler" bs=4k status=none 2>/dev/null
  rm -f "$m/filler"
  local free; free=$(( $(stat -f -c '%a' "$m") - 3 ))
  dd if=/dev/zero of="$m/filler" bs=4k count="$free" status=none 2>/dev/null
  members "$E2E_DIR/more.csv" 3000 100
  "$GUILD" --data "$m/r" --import csv "$E2E_DIR/more.csv" 2> "$E2E_DIR/err"; rc=$?
  local first; first=$(head -n 1 "$E2E_DIR/err")
  "$GUILD" --data "$m/r" --export vcard "$m/old.csv" 2> "$E2E_DIR/err2"; local rc2=$?
  local same=no; [ "$good" = "$(md5sum < "$m/old.csv")" ] && same=yes
  rm -f "$m/filler"
  # The next start's rebuild, then every member that was there before is in the export.
  "$GUILD" --data "$m/r" --rebuild > "$E2E_DIR/rebuild.out" 2>&1
  exported_rows "$m/r" > "$E2E_DIR/after.csv"
  umount "$m"
  [ "$rc" = 1 ] || e2e_fail "import on a full disk: exit $rc"
  [[ "$first" =~ ^"guild: the disk is full: ".*" could not be written"$ ]] || e2e_fail "first line [$first]"
  grep -q '^guild: ERROR CODE:5 DISK FULL$' "$E2E_DIR/err" || e2e_fail "no DISK FULL line: $(cat "$E2E_DIR/err")"
  grep -q '^guild: the dump entry could not be written to KORVENT.DMP$' "$E2E_DIR/err" ||
    e2e_fail "the lost dump entry is not said: $(cat "$E2E_DIR/err")"
  grep -q '^guild: the import ended at the halt above: [0-9]* members* w[a-z]* added before it (.*), [0-9]* rows* not added (resume from line [0-9]*)$' "$E2E_DIR/err" ||
    e2e_fail "no count after the halt: $(cat "$E2E_DIR/err")"
  [ "$rc2" = 1 ] && [ "$same" = yes ] || e2e_fail "export on a full disk: exit $rc2, old file kept: $same"
  local n
  for n in $(seq 0 19); do
    grep -q "^\"N$(printf %06d "$n")\"" "$E2E_DIR/after.csv" || e2e_fail "member $n lost: $(cat "$E2E_DIR/rebuild.out")"
  done
}

# An I/O error (EIO from the disk, injected into a write of an add): said as one, naming the
# file, with the count and the line to resume from.
io_error() {
  if ! kills_at_calls; then echo "SKIP: strace cannot fail a system call here"; return 0; fi
  local r=$E2E_DIR/eio rc
  members "$E2E_DIR/m.csv" 5
  "$GUILD" --data "$r" --import csv "$E2E_DIR/m.csv" 2>/dev/null || e2e_fail "seed"
  members "$E2E_DIR/more.csv" 5 100
  (strace -qq -f -o /dev/null -e trace=pwrite64 -e inject=pwrite64:error=EIO:when=4 \
    "$GUILD" --data "$r" --import csv "$E2E_DIR/more.csv") 2> "$E2E_DIR/err"; rc=$?
  [ "$rc" = 1 ] || e2e_fail "an I/O error: exit $rc"
  [[ "$(head -n 1 "$E2E_DIR/err")" =~ ^"guild: an I/O error on $r/GUILD."(DAT|MEM|K0[1-6])" (the disk or its connection is failing)"$ ]] ||
    e2e_fail "first line: $(cat "$E2E_DIR/err")"
  grep -q '^guild: DOS ERROR :14 I/O ERROR$' "$E2E_DIR/err" || e2e_fail "no I/O ERROR line: $(cat "$E2E_DIR/err")"
  grep -q 'resume from line [0-9]*)$' "$E2E_DIR/err" || e2e_fail "no line to resume from: $(cat "$E2E_DIR/err")"
}

# A folder whose files may be written but where nothing can be made: said at start.
folder_takes_no_new_files() {
  local r=$E2E_DIR/readonly
  members "$E2E_DIR/m.csv" 3
  "$GUILD" --data "$r" --import csv "$E2E_DIR/m.csv" 2>/dev/null || e2e_fail "seed"
  local before; before=$(sums "$r")
  if [ "$(id -u)" = 0 ]; then
    trap 'chattr -i "$r" 2>/dev/null; e2e_cleanup' EXIT
    chattr +i "$r" 2>/dev/null || { echo "SKIP: root ignores the folder's modes and chattr +i is not here"; return 0; }
  else
    trap 'chmod 755 "$r"; e2e_cleanup' EXIT
    chmod 555 "$r"
  fi
  e2e_start -- "$GUILD" --data "$r"
  e2e_wait_for 'NO FILE CAN BE MADE IN THE DATA FOLDER'
  e2e_keys Escape
  e2e_wait_exit
  # An import there says so before it adds anything.
  members "$E2E_DIR/more.csv" 2 100
  "$GUILD" --data "$r" --import csv "$E2E_DIR/more.csv" 2> "$E2E_DIR/err" && e2e_fail "the import ran"
  expect_line "$E2E_DIR/err" "guild: no file can be made in the data folder: cannot write $r/GUILD.FIX; nothing written"
  if [ "$(id -u)" = 0 ]; then chattr -i "$r"; else chmod 755 "$r"; fi
  trap e2e_cleanup EXIT
  [ "$before" = "$(sums "$r")" ] || e2e_fail "the files changed"
}

e2e_scenario "import from a file, -, /dev/stdin, <(...), a FIFO" import_inputs
e2e_scenario "duplicates skipped, counted, allowed" duplicates
e2e_scenario "inputs refused for what they are" refused_inputs
e2e_scenario "SIGTERM and Ctrl-C stop an import with its count" import_stopped
e2e_scenario "SIGKILL in the adds, then the import again" import_killed
e2e_scenario "exports: old file kept, closed pipe, own files, UIDs" exports
e2e_scenario "export -> import -> export at the edges" round_trip_at_the_edges
e2e_scenario "backup killed at each rename" backup_killed_at_each_rename
e2e_scenario "the lock word" lock_word
e2e_scenario "--check writes nothing, --rebuild beside the roster" check_and_rebuild
e2e_scenario "a small full file system" full_disk
e2e_scenario "an I/O error" io_error
e2e_scenario "a folder that takes no new files" folder_takes_no_new_files
e2e_done
