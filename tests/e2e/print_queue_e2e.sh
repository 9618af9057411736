#!/usr/bin/env bash
# Printing on a print queue, through a print server the test starts itself (a private cupsd,
# tests/e2e/private_cupsd.sh): a listing sent to a Letter queue from a program whose locale
# gives A4 comes out on Letter, titled with the report's name, as one job (GUILD_PRINTER
# queue:NAME, and the plain "|lp -d NAME"); a stopped queue, a queue that rejects jobs and a
# print server that is not running each bring one critical-error window with the whole
# reason, and Retry once the fault is mended prints exactly one job; so does a job the queue
# holds. A queue whose printer prints no nearer than half an inch to the edges gets every
# glyph inside that area. A queue the server does not have is named in the window, and Fail
# drops the printout.
# Argument 1: the guild binary.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/private_cupsd.sh"
GUILD=${1:?usage: print_queue_e2e.sh path/to/guild}
GUILD=$(cd "$(dirname "$GUILD")" && pwd)/$(basename "$GUILD")
e2e_init
trap 'cupsd_stop; e2e_cleanup' EXIT
SEED="$E2E_DIR/seed"
JOBS="$E2E_DIR/jobs"
mkdir -p "$JOBS" "$SEED"
chmod 0777 "$JOBS"
cupsd_start "$E2E_DIR/cups"
# Queues that keep each job's document (raw: the document as the program sent it).
make_queue() {
  lpadmin -p "$1" -E -v "keep:$JOBS" -m raw -o media-default="$2" 2>/dev/null ||
    e2e_fail "queue $1 was not made"
}
make_queue letterq na_letter_8.5x11in
make_queue a4q iso_a4_210x297mm
# A queue of a printer that prints half an inch from every edge of Letter, and takes PDF.
cat > "$E2E_DIR/margins.ppd" <<'EOF'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "MARGINS.PPD"
*Manufacturer: "Test"
*Product: "(Margins)"
*ModelName: "Margins"
*ShortNickName: "Margins"
*NickName: "Margins"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter2: "application/pdf application/pdf 0 -"
*OpenUI *PageSize/Page Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: Letter
*PageSize Letter/Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: Letter
*PageRegion Letter/Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: Letter
*ImageableArea Letter/Letter: "36 36 576 756"
*DefaultPaperDimension: Letter
*PaperDimension Letter/Letter: "612 792"
EOF
lpadmin -p marginq -E -v "keep:$JOBS" -P "$E2E_DIR/margins.ppd" 2>/dev/null ||
  e2e_fail "queue marginq was not made"

{
  echo 'Memo,Last name,First name,Middle initial,Club,Office held,Street,City,State,ZIP code,Home phone,Work phone,Date joined,Birthday,Spouse'
  echo ',SMITH,John,Q,,TREASURER,12 Oak St,Springfield,IL,62701,,,,07-04,'
  echo ',ADAMS,Mary,,,PRESIDENT,4 Elm Ave,Dover,DE,19901,,,,12-25,'
} > "$E2E_DIR/members.csv"
"$GUILD" --data "$SEED" --import csv "$E2E_DIR/members.csv" >/dev/null 2>&1 ||
  e2e_fail "the members were not imported"

# An A4 locale (C), whatever the caller's.
ENV=(-e "CUPS_SERVER=$CUPS_SERVER" -e "LC_ALL=C" -e "LANG=C")

_jobs_kept() { find "$JOBS" -name 'job-*' ! -name '*.tmp' | wc -l; }
_has_jobs() { [ "$(_jobs_kept)" -ge "$1" ]; }

# The listing by name, or the item the keys given go to.
print_listing() {
  e2e_wait_for 'Show BY NAME'
  e2e_keys p p Enter
  e2e_wait_for 'Menu of Reports'
  e2e_keys "$@" Enter
}
_reports_gone() { e2e_poll 1 _e2e_screen_lacks 'Menu of Reports'; }
# Once the job is printed: an Esc typed while the program still follows the job is taken by
# that wait (and stops nothing more), so Esc goes again until the reports menu is left.
quit_from_reports() {
  e2e_poll "$E2E_TIMEOUT" _has_jobs 1 || e2e_fail "no job was printed"
  e2e_wait_for 'Menu of Reports'
  e2e_wait_gone 'Printer off-line'
  e2e_wait_gone 'still taking the printout'
  local tries=0
  until e2e_keys Escape && _reports_gone; do
    tries=$((tries + 1))
    [ "$tries" -lt 10 ] || e2e_fail "the reports menu stayed"
  done
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
}
# Exactly one job printed since the scenario began, a PDF of the listing on `paper`
# (pdfinfo's "W x H"), with the report's name as its title in the server's page log.
expect_one_listing_job() {
  local paper=$1
  e2e_poll "$E2E_TIMEOUT" _has_jobs 1 || e2e_fail "no job was printed"
  sleep 0.5
  [ "$(_jobs_kept)" = 1 ] || e2e_fail "$(_jobs_kept) jobs printed, not one"
  local job
  job=$(find "$JOBS" -name 'job-*' ! -name '*.tmp')
  pdfinfo "$job" | grep -q "Page size: *$paper pts" ||
    e2e_fail "the job is not on $paper: $(pdfinfo "$job" | grep 'Page size')"
  pdftotext -layout "$job" - | grep -Eq 'SMITH +J , +Q +TREASURER' || e2e_fail "no SMITH in the job"
  grep -q 'Members by name' "$CUPSD_DIR/log/page_log" ||
    e2e_fail "the job is not titled with the report: $(cat "$CUPSD_DIR/log/page_log")"
  [ "$(wc -l < "$CUPSD_DIR/log/page_log")" = 1 ] || e2e_fail "more than one job in the page log"
}
fresh() {
  rm -f "$JOBS"/job-*
  : > "$CUPSD_DIR/log/page_log"
}

a_letter_queue_prints_on_letter() {
  local setting
  for setting in "queue:letterq" "|lp -d letterq"; do
    fresh
    e2e_start -s "$SEED" "${ENV[@]}" -e "GUILD_PRINTER=$setting" -- "$GUILD"
    print_listing
    quit_from_reports
    expect_one_listing_job "612 x 792"
  done
}

an_a4_queue_prints_on_a4() {
  fresh
  e2e_start -s "$SEED" "${ENV[@]}" -e "GUILD_PRINTER=queue:a4q" -- "$GUILD"
  print_listing
  quit_from_reports
  expect_one_listing_job "595.276 x 841.89"
}

# One window with the whole reason (its words over the lines the window wraps them on),
# the queue's name above; mend, Retry, and one job is printed.
fault_then_retry() {
  local words=$1 mend=$2
  fresh
  e2e_start -s "$SEED" "${ENV[@]}" -e "GUILD_PRINTER=queue:letterq" -- "$GUILD"
  print_listing
  e2e_wait_for 'Printer off-line'
  e2e_wait_for 'print queue letterq'
  local shown
  # Columns 14 to 64 of rows 9 to 18, in characters, as one line of words.
  shown=$(e2e_screen | python3 -c '
import sys
rows = sys.stdin.buffer.read().decode("utf-8").split("\n")[8:18]
print(" ".join(" ".join(r[13:64].split()) for r in rows))')
  case "$shown" in
    *"$words"*) ;;
    *) e2e_fail "the window does not show the whole reason \"$words\": $shown" ;;
  esac
  [ "$(_jobs_kept)" = 0 ] || e2e_fail "a job was printed before the retry"
  eval "$mend"
  e2e_keys r
  quit_from_reports
  expect_one_listing_job "612 x 792"
}

a_stopped_queue_asks_and_retry_prints_once() {
  cupsdisable -r "out of toner" letterq
  fault_then_retry "queue letterq is stopped: out of toner" "cupsenable letterq"
}

a_rejecting_queue_asks_and_retry_prints_once() {
  cupsreject -r "closed for service" letterq
  fault_then_retry "is not accepting jobs" "cupsaccept letterq"
}

a_stopped_print_server_asks_and_retry_prints_once() {
  cupsd_stop
  # The words after the server's address are libcups's own.
  fault_then_retry "cannot reach the print server $CUPS_SERVER:" "cupsd_restart"
}

a_held_job_asks_and_retry_prints_once() {
  lpadmin -p letterq -o job-hold-until-default=indefinite
  fault_then_retry "the job is held on queue letterq" \
    "lpadmin -p letterq -o job-hold-until-default=no-hold"
}

# Every word of the job inside the queue's printable area (36 to 576 across, 36 to 756
# down): the listing by office held, whose rule of dashes is 81 columns wide (at 10 an inch
# from the edge of a 5 mm margin it would begin at 14.4).
the_printable_area_of_the_queue_holds_every_glyph() {
  fresh
  e2e_start -s "$SEED" "${ENV[@]}" -e "GUILD_PRINTER=queue:marginq" -- "$GUILD"
  print_listing Down
  quit_from_reports
  local job
  job=$(find "$JOBS" -name 'job-*' ! -name '*.tmp')
  pdfinfo "$job" | grep -q "Page size: *612 x 792 pts" || e2e_fail "the job is not on Letter"
  pdftotext -bbox "$job" - | python3 -c '
import re, sys
words = [tuple(float(v) for v in m) for m in re.findall(
    r"<word xMin=\"([\d.]+)\" yMin=\"([\d.]+)\" xMax=\"([\d.]+)\" yMax=\"([\d.]+)\"",
    sys.stdin.read())]
if not words: sys.exit("no words")
bad = [w for w in words if w[0] < 35.99 or w[2] > 576.01 or w[1] < 35.99 or w[3] > 756.01]
if bad: sys.exit("outside the printable area: %s" % bad[:3])
' || e2e_fail "a glyph is outside the queue's printable area"
}

a_queue_the_server_lacks_is_named() {
  fresh
  e2e_start -s "$SEED" "${ENV[@]}" -e "GUILD_PRINTER=queue:nosuch" -- "$GUILD"
  print_listing
  e2e_wait_for 'Printer off-line'
  e2e_wait_for 'print queue nosuch'
  e2e_wait_for "the print server"
  e2e_wait_for "has no queue nosuch"
  e2e_keys f
  e2e_wait_gone 'Printer off-line'
  e2e_keys Escape
  e2e_wait_gone 'Menu of Reports'
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
  [ "$(_jobs_kept)" = 0 ] || e2e_fail "a job was printed"
}

esc_cancels_a_job_the_printer_is_still_printing() {
  fresh
  touch "$JOBS/.slow"
  e2e_start -s "$SEED" "${ENV[@]}" -e "GUILD_PRINTER=queue:letterq" -- "$GUILD"
  print_listing
  e2e_wait_for 'still taking the printout'
  e2e_wait_for 'print queue letterq'
  # The server has the job and its printer is at work on it.
  e2e_poll "$E2E_TIMEOUT" _job_processing || e2e_fail "the job never started printing"
  e2e_keys Escape
  e2e_wait_gone 'still taking the printout'
  e2e_poll "$E2E_TIMEOUT" _no_job_left || e2e_fail "the job was not cancelled: $(lpstat -o)"
  rm -f "$JOBS/.slow"
  sleep 0.5
  e2e_screen | grep -q 'Printer off-line' && e2e_fail "a window came up after the stop"
  [ "$(_jobs_kept)" = 0 ] || e2e_fail "the job was printed"
  e2e_keys Escape
  e2e_wait_gone 'Menu of Reports'
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
}
_job_processing() { lpstat -o letterq 2>/dev/null | grep -q letterq && lpstat -p letterq | grep -q 'now printing'; }
_no_job_left() { [ -z "$(lpstat -o letterq 2>/dev/null)" ]; }

e2e_scenario "a Letter queue prints on Letter from an A4 locale" a_letter_queue_prints_on_letter
e2e_scenario "an A4 queue prints on A4" an_a4_queue_prints_on_a4
e2e_scenario "a stopped queue, then Retry" a_stopped_queue_asks_and_retry_prints_once
e2e_scenario "a queue that rejects jobs, then Retry" a_rejecting_queue_asks_and_retry_prints_once
e2e_scenario "a held job, then Retry" a_held_job_asks_and_retry_prints_once
e2e_scenario "the queue's printable area holds every glyph" the_printable_area_of_the_queue_holds_every_glyph
e2e_scenario "a queue the server lacks" a_queue_the_server_lacks_is_named
e2e_scenario "Esc cancels a job still printing" esc_cancels_a_job_the_printer_is_still_printing
e2e_scenario "a stopped print server, then Retry" a_stopped_print_server_asks_and_retry_prints_once
e2e_done
