#!/usr/bin/env bash
# The printer channel in a real terminal, with fake print commands first on PATH: a command
# that prints gets the very bytes a file gets; one that fails brings the critical-error
# window naming it, and Retry delivers the whole listing once; one that never reads leaves
# Ctrl-C and SIGTERM answered within a second; GUILD.DAT as the printer is refused and left
# unchanged; a printer file in a missing folder asks once for the whole listing; lp gets the
# listing as a PDF; labels go onto a sheet of labels in a PDF.
# Argument 1: the guild binary.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/seed_members.sh"
GUILD=${1:?usage: printer_channel_e2e.sh path/to/guild}
GUILD=$(cd "$(dirname "$GUILD")" && pwd)/$(basename "$GUILD")
e2e_init
SEED="$E2E_DIR/seed"
BIN="$E2E_DIR/bin"
REF="$E2E_DIR/reference.prn"
OUT="$E2E_DIR/out.prn"
mkdir -p "$BIN"

fake() {
  printf '#!/bin/sh\n%s\n' "$2" > "$BIN/$1"
  chmod +x "$BIN/$1"
}
fake printok 'cat > "$OUT"'
fake flaky 'if [ -e "$FLAG" ]; then cat >> "$OUT"; else touch "$FLAG"; cat > /dev/null; echo "tray 2 is empty" >&2; exit 1; fi'
fake neverread 'echo $$ > "$PIDFILE"; exec sleep 60'
# The print server's command, as far as the program can tell.
fake lp 'cat > "$OUT"'

ENV=(-e "PATH=$BIN:$PATH" -e "OUT=$OUT" -e "FLAG=$E2E_DIR/flag" -e "PIDFILE=$E2E_DIR/pid")

# From the main menu to the menu of reports, then the listing by name.
print_listing() {
  e2e_wait_for 'Show BY NAME'
  e2e_keys p p Enter
  e2e_wait_for 'Menu of Reports'
  e2e_keys Enter
}
back_to_menu_and_quit() {
  e2e_wait_for 'Menu of Reports'
  e2e_wait_gone 'Printer off-line'
  e2e_keys Escape
  e2e_wait_gone 'Menu of Reports'
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
  e2e_expect_stty_restored
}
_has_bytes() { [ -f "$1" ] && [ "$(stat -c %s "$1")" -ge "$2" ]; }

reference_to_a_file() {
  e2e_start -s "$SEED" "${ENV[@]}" -e "GUILD_PRINTER=$REF" -- "$GUILD"
  print_listing
  back_to_menu_and_quit
  [ -s "$REF" ] || e2e_fail "no reference printout"
}

a_command_gets_the_stream() {
  rm -f "$OUT"
  e2e_start -s "$SEED" "${ENV[@]}" -e "GUILD_PRINTER=|printok" -- "$GUILD"
  print_listing
  back_to_menu_and_quit
  cmp "$REF" "$OUT" >&2 || e2e_fail "the command did not get the stream"
}

a_failing_command_asks_and_retry_prints_once() {
  rm -f "$OUT" "$E2E_DIR/flag"
  e2e_start -s "$SEED" "${ENV[@]}" -e "GUILD_PRINTER=|flaky" -- "$GUILD"
  print_listing
  e2e_wait_for 'Printer off-line'
  e2e_wait_for '\|flaky'
  e2e_wait_for 'Error on PRN +tray 2 is empty'
  [ ! -e "$OUT" ] || e2e_fail "printed before the retry"
  e2e_keys r
  e2e_poll "$E2E_TIMEOUT" _has_bytes "$OUT" "$(stat -c %s "$REF")" || e2e_fail "nothing printed"
  back_to_menu_and_quit
  cmp "$REF" "$OUT" >&2 || e2e_fail "the retried printout is not the listing once"
}

_within_a_second() {
  local start=$EPOCHREALTIME
  e2e_poll 2 "$@" || return 1
  local ms=$(( (${EPOCHREALTIME/./} - ${start/./}) / 1000 ))
  [ "$ms" -le 1000 ] || { echo "took $ms ms" >&2; return 1; }
}
_stop_window() { e2e_screen | grep -q 'Ctrl-Break'; }
_ended() { test -e "$E2E_DIR/run/.done"; }

a_command_that_never_reads_leaves_ctrl_c_answered() {
  rm -f "$E2E_DIR/pid"
  e2e_start -s "$SEED" "${ENV[@]}" -e "GUILD_PRINTER=|neverread" -- "$GUILD"
  print_listing
  e2e_poll "$E2E_TIMEOUT" test -s "$E2E_DIR/pid" || e2e_fail "the command never started"
  e2e_keys C-c
  _within_a_second _stop_window || e2e_fail "Ctrl-C was not answered within a second"
  # Esc in the program-stop window ends the program, without waiting for the command.
  e2e_keys Escape
  _within_a_second _ended || e2e_fail "the program did not end within a second"
  e2e_wait_exit
  e2e_expect_rc 0
  e2e_expect_stty_restored
  kill "$(cat "$E2E_DIR/pid")" 2>/dev/null || true
}

a_command_that_never_reads_leaves_sigterm_answered() {
  rm -f "$E2E_DIR/pid"
  e2e_start -s "$SEED" "${ENV[@]}" -e "GUILD_PRINTER=|neverread" -- "$GUILD"
  print_listing
  e2e_poll "$E2E_TIMEOUT" test -s "$E2E_DIR/pid" || e2e_fail "the command never started"
  e2e_signal TERM
  _within_a_second _ended || e2e_fail "SIGTERM was not answered within a second"
  e2e_wait_exit
  e2e_expect_rc 255
  e2e_expect_stty_restored
  kill "$(cat "$E2E_DIR/pid")" 2>/dev/null || true
}

the_member_file_is_refused_as_printer() {
  e2e_start -s "$SEED" "${ENV[@]}" -e "GUILD_PRINTER=GUILD.DAT" -- "$GUILD"
  print_listing
  e2e_wait_for "is one of the roster's own files"
  e2e_wait_for 'GUILD\.DAT'
  e2e_keys f
  back_to_menu_and_quit
  cmp "$SEED/GUILD.DAT" "$E2E_DIR/run/GUILD.DAT" >&2 || e2e_fail "GUILD.DAT changed"
}

a_dead_printer_file_asks_once() {
  e2e_start -s "$SEED" "${ENV[@]}" -e "GUILD_PRINTER=$E2E_DIR/gone/printer.txt" -- "$GUILD"
  print_listing
  e2e_wait_for 'No such file or directory'
  e2e_keys f
  # No second window for the rest of the listing: the menu takes keys again.
  e2e_wait_gone 'Printer off-line'
  e2e_keys Down
  e2e_wait_for 'Menu of Reports'
  back_to_menu_and_quit
}

lp_gets_a_pdf_of_the_listing() {
  rm -f "$OUT"
  # With an option of its own lp runs as a command (plain "|lp" is the print queue).
  e2e_start -s "$SEED" "${ENV[@]}" -e "GUILD_PRINTER=|lp -n 1" -e "GUILD_PAPER=letter" -- "$GUILD"
  print_listing
  back_to_menu_and_quit
  [ "$(head -c 5 "$OUT")" = "%PDF-" ] || e2e_fail "lp did not get a PDF"
  pdfinfo "$OUT" | grep -q 'Page size: *612 x 792' || e2e_fail "not on Letter"
  pdftotext -layout "$OUT" - | grep -q 'Print BY NAME/OFFICE HELD' || e2e_fail "no heading"
  pdftotext -layout "$OUT" - | grep -Eq 'SMITH +J , +Q +TREASURER' || e2e_fail "no SMITH"
}

labels_on_a_sheet_in_a_pdf() {
  local pdf="$E2E_DIR/labels.pdf"
  e2e_start -s "$SEED" "${ENV[@]}" -e "GUILD_PRINTER=$pdf" -e "GUILD_LABELS=a4-3x7" -- "$GUILD"
  e2e_wait_for 'Show BY NAME'
  e2e_keys p Enter
  e2e_wait_for 'LABELS BY ALPHABETICAL ORDER'
  e2e_keys Enter
  e2e_poll "$E2E_TIMEOUT" test -s "$pdf" || e2e_fail "no PDF"
  e2e_keys Escape
  e2e_wait_gone 'LABELS BY ALPHABETICAL ORDER'
  e2e_keys Escape
  e2e_wait_exit
  e2e_expect_rc 0
  pdfinfo "$pdf" | grep -q 'Pages: *1$' || e2e_fail "labels on more than one sheet"
  # The first row of cells: Mary Adams, Bob Jones, Carol Miller side by side.
  pdftotext -layout "$pdf" - | grep -Eq 'Mary +ADAMS +Bob +JONES +Carol +MILLER' ||
    e2e_fail "the first row of labels is not there"
}

echo "-- seeding five members through the form"
seed_members "$GUILD" "$SEED"
e2e_scenario reference_to_a_file reference_to_a_file
e2e_scenario a_command_gets_the_stream a_command_gets_the_stream
e2e_scenario a_failing_command_asks_and_retry_prints_once a_failing_command_asks_and_retry_prints_once
e2e_scenario a_command_that_never_reads_leaves_ctrl_c_answered a_command_that_never_reads_leaves_ctrl_c_answered
e2e_scenario a_command_that_never_reads_leaves_sigterm_answered a_command_that_never_reads_leaves_sigterm_answered
e2e_scenario the_member_file_is_refused_as_printer the_member_file_is_refused_as_printer
e2e_scenario a_dead_printer_file_asks_once a_dead_printer_file_asks_once
e2e_scenario lp_gets_a_pdf_of_the_listing lp_gets_a_pdf_of_the_listing
e2e_scenario labels_on_a_sheet_in_a_pdf labels_on_a_sheet_in_a_pdf
e2e_done
