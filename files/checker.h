// The one checker of a declared file with all its parts: the data file (header against the
// file size, the free chain acyclic, of the deleted count's length and holding only deleted
// records, the live numbers exact), the memo file (every chain acyclic, in range and
// disjoint), and every key file (the tree's own invariants, and exactly one entry per live
// record, recomputed from the record; none for a blank value of a key without blanks).
//
// It reads the files' bytes itself, checks every number before using it and never halts, so
// tests, the fuzzer and a repair path can run it on damaged files.
#pragma once

#include <string>
#include <vector>

#include "files/declaration.h"

namespace guild::files {

struct CheckOptions {
  // After a crash a change may leave a deleted record off the free chain, memo blocks in no
  // chain, or first and last live numbers naming a record just deleted: lost space or a
  // stale hint, not lost data. With this set those are not reported.
  bool allow_leaks = false;
  // Also after a crash: key files that disagree with the data (the next start rebuilds
  // them). With this set only the data and memo files are checked.
  bool data_only = false;
};

// Checks the open file `decl`; an empty list for a sound file.
std::vector<std::string> check_file(FileDecl& decl, const CheckOptions& options = {});

// The check of guild --check: opens the closed file `decl` under the roster's locks as it
// lies, without writing anything (a log left by a cut run, missing key files and the leftovers
// of a build cut short are reported, not acted on; the files are checked as the log's replay
// will leave them), checks it whole and closes it again. A data
// file that cannot be opened is one problem; its damage halts as OPEN's does.
std::vector<std::string> check_closed_file(FileDecl& decl);

}  // namespace guild::files
