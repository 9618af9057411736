#!/usr/bin/env bash
# The speed of guild --import csv against the file layer's own unflushed ADD: a CSV of N
# members (default 1,000,000, each with a two-line memo) is checked (--dry-run: the CSV read
# and every row checked, nothing written), then imported into an empty folder, which adds
# the members in batches committed to the write-ahead log (one flush of the log each) and
# flushes the files at the checkpoints. Prints the seconds of each and the cost per member;
# compare the last with add_noflush of store_vs_sqlite.
# Argument 1: a release build of guild (build/bench/guild); argument 2: N.
set -euo pipefail
guild=${1:?usage: import_million.sh path/to/guild [rows]}
rows=${2:-1000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk -v rows="$rows" 'BEGIN {
  srand(1)
  printf "Last name,First name,Middle initial,Club,Office held,Street,City,State,ZIP code,"
  printf "Home phone,Work phone,Date joined,Birthday,Spouse,Memo\r\n"
  for (i = 0; i < rows; i++) {
    printf "Name%06d,First%d,A,,Office%d,%d Main St,Springfield,IL,%05d,(217)555-%04d,,", \
      int(rand() * 1000000), i % 977, i % 50, i, int(rand() * 100000), i % 10000
    printf "%d-%02d-%02d,%02d-%02d,Spouse,\"memo line %d\nsecond line\"\r\n", \
      1950 + i % 100, 1 + i % 12, 1 + i % 28, 1 + i % 12, 1 + i % 28, i
  }
}' > "$work/members.csv"

# Nanoseconds a command takes.
took() { local s; s=$(date +%s%N); "$@" 2>/dev/null; echo $(($(date +%s%N) - s)); }
check=$(took "$guild" --data "$work/dry" --import csv "$work/members.csv" --dry-run)
import=$(took "$guild" --data "$work/roster" --import csv "$work/members.csv")
"$guild" --data "$work/roster" --check > /dev/null
awk -v rows="$rows" -v check="$check" -v import="$import" 'BEGIN {
  printf "rows %d: check %.1f s, import %.1f s (%.1f us a member, %.1f us of it adding)\n",
    rows, check / 1e9, import / 1e9, import / 1e3 / rows, (import - check) / 1e3 / rows
}'
