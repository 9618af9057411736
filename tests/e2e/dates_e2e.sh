#!/usr/bin/env bash
# Dates joined through the real member form. A stored date the two-digit picture cannot
# show whole (1801-1968, 2069-2099) is saved as it was when the form is saved unchanged or
# after a change to another field: every field as exported and the key and memo files stay
# byte for byte (the data file gets only the rewrite's status and stamp). Years typed
# with four digits are stored whole, two digits as the latest such year not after today.
# Argument 1: the guild binary.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
GUILD=${1:?usage: dates_e2e.sh path/to/guild}
GUILD=$(cd "$(dirname "$GUILD")" && pwd)/$(basename "$GUILD")
e2e_init

files="GUILD.K01 GUILD.K02 GUILD.K03 GUILD.K04 GUILD.K05 GUILD.K06 GUILD.MEM"

# The members' dates joined, as the export writes them, in the order of the browse by name.
joined_dates() {
  "$GUILD" --data "$1" --export csv 2>/dev/null | tail -n +2 | cut -d, -f1,12 | tr -d '"\r'
}

# Six members whose dates the picture shows with two year digits of another century.
seed=$E2E_DIR/seed
printf '%s\r\n' 'Last name,First name,Date joined,Birthday' \
  'AONE,Ann,1801-01-01,07-04' 'BTWO,Ann,1901-03-01,07-04' 'CTHREE,Ann,1926-06-01,07-04' \
  'DFOUR,Ann,1965-03-01,07-04' 'EFIVE,Ann,2069-01-01,07-04' 'FSIX,Ann,2099-12-31,07-04' \
  > "$E2E_DIR/seed.csv"
"$GUILD" --data "$seed" --import csv "$E2E_DIR/seed.csv" 2>/dev/null || e2e_fail "seed import"
expected_seed=$(joined_dates "$seed")
seed_export=$("$GUILD" --data "$seed" --export csv 2>/dev/null)

# The saved folder holds what the seed held: the same export, the same key and memo bytes.
expect_as_seeded() {
  local f
  for f in $files; do
    cmp -s "$seed/$f" "$(e2e_run_dir)/$f" || e2e_fail "$f changed by saves of unchanged forms"
  done
  [ "$("$GUILD" --data "$(e2e_run_dir)" --export csv 2>/dev/null)" = "$seed_export" ] ||
    e2e_fail "members changed: $(joined_dates "$(e2e_run_dir)")"
}

# Opens each member of the browse by name in turn and leaves the form with the keys given
# (the form then saves), the bar moving down one member after each.
save_each_with() {
  e2e_start -s "$seed" -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
  e2e_keys Enter
  e2e_wait_for 'LOCATE:'
  local i
  for i in 1 2 3 4 5 6; do
    e2e_keys Enter
    e2e_wait_for 'Update GUILD'
    "$@"
    e2e_wait_gone 'Update GUILD'
    e2e_keys Down
  done
  e2e_keys Escape
  e2e_wait_gone 'LOCATE:'
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
}

unchanged_ctrl_enter() {
  save_each_with e2e_hex 0a
  expect_as_seeded
}

# Enter through every field and memo line.
unchanged_enter_through() {
  through() {
    local k
    for k in $(seq 20); do e2e_keys Enter; done
  }
  save_each_with through
  expect_as_seeded
}

# The spouse typed, then Ctrl-Enter: the dates are as they were.
other_field_changed() {
  spouse() {
    local k
    for k in $(seq 13); do e2e_keys Enter; done
    e2e_text 'PAT'
    e2e_hex 0a
  }
  save_each_with spouse
  local got
  got=$(joined_dates "$(e2e_run_dir)")
  [ "$got" = "$expected_seed" ] || e2e_fail "dates moved: [$got] want [$expected_seed]"
  [ "$("$GUILD" --data "$(e2e_run_dir)" --export csv | grep -c '"PAT"')" = 6 ] ||
    e2e_fail "the spouse was not saved"
}

# Members added through the form with their dates typed; the export shows what was stored.
typed_years() {
  e2e_start -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
  e2e_keys Enter
  local typed want name
  local rows=('AONE 03/15/1985 1985-03-15' 'BTWO 03/15/2024 2024-03-15' 'CTHREE 03151901 1901-03-15'
              'DFOUR 12/31/2099 2099-12-31' 'EFIVE 06/01/75 1975-06-01' 'FSIX 01/01/00 2000-01-01')
  local row
  for row in "${rows[@]}"; do
    read -r name typed want <<<"$row"
    e2e_wait_for 'Record will be Added'
    e2e_keys Enter
    e2e_text "$name"
    local k
    for k in $(seq 10); do e2e_keys Enter; done
    e2e_text "$typed"
    e2e_keys Enter
    e2e_text '0704'
    e2e_hex 0a
    e2e_wait_gone 'Record will be Added'
    e2e_wait_for "$name"
    e2e_keys Insert
    e2e_wait_for 'Update GUILD'
  done
  e2e_keys Escape
  e2e_wait_gone 'Update GUILD'
  e2e_keys Escape
  e2e_wait_gone 'LOCATE:'
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
  local got expected=""
  for row in "${rows[@]}"; do
    read -r name typed want <<<"$row"
    expected+="$name,$want"$'\n'
  done
  got=$(joined_dates "$(e2e_run_dir)")
  [ "$got" = "${expected%$'\n'}" ] || e2e_fail "typed dates stored as [$got] want [$expected]"
}

e2e_scenario unchanged_ctrl_enter unchanged_ctrl_enter
e2e_scenario unchanged_enter_through unchanged_enter_through
e2e_scenario other_field_changed other_field_changed
e2e_scenario typed_years typed_years
e2e_done
