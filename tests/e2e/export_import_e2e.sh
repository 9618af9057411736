#!/usr/bin/env bash
# Export and import with the real program: members with accents, six-line memos, blank and
# odd fields imported, exported as CSV and as vCards that Python's csv module and Debian's
# python3-vobject read back with every field in place; the CSV imported into an empty folder
# gives the same export; export and import refused while the roster holds the files.
# Argument 1: the guild binary.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
GUILD=${1:?usage: export_import_e2e.sh path/to/guild}
GUILD=$(cd "$(dirname "$GUILD")" && pwd)/$(basename "$GUILD")
PYTHON=/usr/bin/python3
e2e_init

one=$E2E_DIR/one
files="GUILD.DAT GUILD.K01 GUILD.K02 GUILD.K03 GUILD.K04 GUILD.K05 GUILD.K06 GUILD.MEM ORGANZTN.DAT ORGANZTN.K01"

# Columns in another order than the export's, and not all of them.
printf '%s\r\n' \
  'Memo,Last name,First name,Middle initial,Club,Office held,Street,City,State,ZIP code,Home phone,Work phone,Date joined,Birthday,Spouse' \
  '"Première ligne, virgule' \
  '""cité"" ; point-virgule' \
  '  deux blancs devant' \
  'back\slash äöü ß' \
  '12345678901234567890123456789012345' \
  'sixième",Müller,José,Ñ,Société Générale,Président,"12, Rue ""Haute""",Zürich,ZH,8001,(212)555-1234,,1801-01-01,12-31,Åsa' \
  ',,,,,,,,,,,,,01-01,' \
  ',O'"'"'Brien-Smith,Ann,Q,Chess & Go,Treasurer,PO Box 7,New York,NY,10001-0001,0,9999999999,2099-12-31,99-99,=SUM(A1)' \
  '"top' \
  '' \
  'bottom",Ångström,Björn,,société générale,,,,,,(000)000-0001,,,02-29,' > "$E2E_DIR/in.csv"

seeded() {
  local err
  "$GUILD" --data "$one" --import csv "$E2E_DIR/in.csv" 2>"$E2E_DIR/err" &&
    e2e_fail "import without --add-clubs ran"
  grep -q '^guild: line 2: Club "Société Générale" is not in the organization file' "$E2E_DIR/err" ||
    e2e_fail "no line for the missing club: $(cat "$E2E_DIR/err")"
  "$GUILD" --data "$one" --import csv "$E2E_DIR/in.csv" --add-clubs 2>"$E2E_DIR/err" ||
    e2e_fail "import failed: $(cat "$E2E_DIR/err")"
  err=$(cat "$E2E_DIR/err")
  [ "$err" = "guild: 4 members added, 2 clubs added, 0 rows refused, 0 duplicates skipped, 0 rows not read" ] || e2e_fail "import said [$err]"
  "$GUILD" --data "$one" --export csv --organizations > "$E2E_DIR/org.csv" || e2e_fail "organizations"
  [ "$(cat "$E2E_DIR/org.csv")" = $'"Organization"\r\n"Chess & Go"\r\n"Société Générale"\r' ] ||
    e2e_fail "organizations: $(cat -A "$E2E_DIR/org.csv")"
}

vcards_read_back() {
  for order in name zip joined; do
    "$GUILD" --data "$one" --export csv --order "$order" > "$E2E_DIR/$order.csv" || e2e_fail "csv $order"
    "$GUILD" --data "$one" --export vcard --order "$order" "$E2E_DIR/$order.vcf" || e2e_fail "vcard $order"
    "$PYTHON" "$here/check_vcards.py" "$E2E_DIR/$order.csv" "$E2E_DIR/$order.vcf" ||
      e2e_fail "the vCards in $order order do not hold their members"
  done
  grep -q '^BDAY:--1231'$'\r''$' "$E2E_DIR/name.vcf" || e2e_fail "no BDAY --MMDD"
}

round_trip() {
  local two=$E2E_DIR/two
  "$GUILD" --data "$one" --export csv --bom "$E2E_DIR/a.csv" || e2e_fail "export"
  [ "$(head -c 3 "$E2E_DIR/a.csv" | od -An -tx1 | tr -d ' ')" = efbbbf ] || e2e_fail "no byte-order mark"
  "$GUILD" --data "$two" --import csv "$E2E_DIR/a.csv" --add-clubs 2>/dev/null || e2e_fail "import into two"
  "$GUILD" --data "$two" --export csv --bom "$E2E_DIR/b.csv" || e2e_fail "export of two"
  cmp "$E2E_DIR/a.csv" "$E2E_DIR/b.csv" || e2e_fail "the round trip changed the export"
  # Read by Python's csv module: 5 rows of 15 fields, the memo's six lines in one field.
  "$PYTHON" - "$E2E_DIR/b.csv" <<'PY' || e2e_fail "Python does not read the CSV as written"
import csv, sys
rows = list(csv.reader(open(sys.argv[1], encoding="utf-8-sig", newline="")))
assert len(rows) == 5 and all(len(r) == 15 for r in rows), rows
memo = [r for r in rows if r[0] == "Müller"][0][14]
assert memo.split("\n")[5] == "sixième" and memo.split("\n")[2] == "  deux blancs devant", memo
PY
}

refused_while_the_roster_runs() {
  local rc sums
  sums=$(cd "$one" && md5sum $files)
  e2e_start -- "$GUILD" --data "$one"
  e2e_wait_for 'Show BY NAME'
  for job in "--export csv $E2E_DIR/held.csv" "--export vcard" "--import csv $E2E_DIR/in.csv --add-clubs"; do
    # shellcheck disable=SC2086
    "$GUILD" --data "$one" $job >"$E2E_DIR/out" 2>"$E2E_DIR/err" </dev/null; rc=$?
    [ "$rc" = 1 ] || e2e_fail "$job beside the roster: exit code $rc"
    grep -q "GUILD.DAT: .*(the roster or another job has the files open" "$E2E_DIR/err" ||
      e2e_fail "$job: $(cat "$E2E_DIR/err")"
    [ ! -s "$E2E_DIR/out" ] || e2e_fail "$job wrote output beside the roster"
  done
  [ ! -e "$E2E_DIR/held.csv" ] || e2e_fail "an export file was made beside the roster"
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
  [ "$sums" = "$(cd "$one" && md5sum $files)" ] || e2e_fail "the files changed"
  "$GUILD" --data "$one" --export csv >/dev/null || e2e_fail "no export after the roster ended"
}

e2e_scenario "import with a missing club, then --add-clubs" seeded
e2e_scenario "vCards read back by python3-vobject" vcards_read_back
e2e_scenario "CSV round trip into an empty folder" round_trip
e2e_scenario "refused while the roster holds the files" refused_while_the_roster_runs
e2e_done
