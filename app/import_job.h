// guild --import csv FILE|- [--dry-run] [--add-clubs] [--partial] [--allow-duplicates]: adds
// the members of a CSV file (the columns of the export, found by their header in any order;
// a column left out is blank) through the file layer, so every key and the memo are kept.
//
// The input is read once (import_input.h). Every row is checked first as the member form
// checks a member (the club in the organization file unless --add-clubs adds it; the fields'
// widths; telephone, date and birthday), and each wrong row is reported with its line and
// reason; a row equal to a member already there is skipped unless --allow-duplicates.
// Nothing is written when any row is wrong, unless --partial asks for the good rows to be
// added; --dry-run writes nothing at all. The adds run without a flush each; the files are
// flushed once at the end. Every end, a stop or a halt among them, says what was added,
// refused, skipped and not read, and where to resume. A progress line goes to standard
// error while it runs on a terminal.
#pragma once

#include "app/command_line.h"

namespace guild::app {

int run_import(const CommandLine& command);

}  // namespace guild::app
