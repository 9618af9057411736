# Seeds a member file by typing members through the program itself: the browse by name on
# an empty file opens the member form, Ins opens it for every further member. Source it after
# lib.sh; seed_members GUILD DIR runs the program once and leaves its data files in DIR.
#
# The members, added out of name order (last, first, middle initial, office held, street,
# city, state, ZIP code, home and work telephone, birthday as MMDD):
SEED_MEMBERS=(
  "SMITH|John|Q|TREASURER|12 Oak St|Springfield|IL|62701|2175550123|2175559876|0704"
  "ADAMS|Mary||PRESIDENT|4 Elm Ave|Dover|DE|19901|3025550100||1225"
  "MILLER|Carol|J|SECRETARY|9 Pine Rd|Salem|OR|97301||5035550199|0315"
  "JONES|Bob|||77 Main St|Austin|TX|73301|||1111"
  "TAYLOR|Dan|R|MEMBER|5 Bay Ln|Miami|FL|33101|3055550142||0229"
)

# One field of the form: its text, if any, then Enter.
_seed_field() {
  if [ -n "$1" ]; then e2e_text "$1"; fi
  e2e_keys Enter
}

# Types one member into the open form and saves it. The club stays blank (no lookup); LF is
# Ctrl-Enter: it saves from the work telephone, stopping first at the birthday, which must
# be given.
_seed_one() {
  local last first m pos street city state zip home work birth
  IFS='|' read -r last first m pos street city state zip home work birth <<< "$1"
  e2e_wait_for 'Record will be Added'
  e2e_keys Enter
  _seed_field "$last"
  _seed_field "$first"
  _seed_field "$m"
  _seed_field "$pos"
  _seed_field "$street"
  _seed_field "$city"
  _seed_field "$state"
  _seed_field "$zip"
  _seed_field "$home"
  if [ -n "$work" ]; then e2e_text "$work"; fi
  e2e_hex 0a
  e2e_text "$birth"
  e2e_hex 0a
  e2e_wait_gone 'Update GUILD'
  e2e_wait_for "$last"
}

seed_members() {
  local guild=$1 dir=$2 i
  e2e_start -- "$guild"
  e2e_wait_for 'Show BY NAME'
  e2e_keys Enter
  for i in "${!SEED_MEMBERS[@]}"; do
    if [ "$i" -gt 0 ]; then e2e_keys IC; fi
    _seed_one "${SEED_MEMBERS[$i]}"
  done
  e2e_keys Escape
  e2e_wait_for 'PRINT REPORTS'
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
  mkdir -p "$dir"
  cp -p "$(e2e_run_dir)"/GUILD.* "$(e2e_run_dir)"/ORGANZTN.* "$dir"/ ||
    e2e_fail "the seeded data files are missing"
}
