// The steps of opening and closing a declared file that the record operations and BUILD
// share: binding and opening the key files, resetting the reading state, and the implicit
// opening that halts when it fails.
#pragma once

#include "files/file_state.h"

namespace guild::files::detail {

// Gives the state one KeyFile per declared key, named after `data_name`, all closed.
void bind_keys(FileState& s, const std::string& data_name);
// Opens the key files in declaration order; on a failure closes those opened and returns
// its code (46 for a missing key file). A failing index is passed over.
int open_keys(FileState& s);
// Sequence mode none, position 0, no current record, BOF and EOF set.
void reset_sequence(FileState& s);
// OPEN's steps: 0, 67 (read only) or the code; on failure everything is closed. A refused
// extension halts with `own_text`. With `with_keys` false the key files stay closed. Unless
// `as_found`, a log left by a run cut short is replayed first (write_log.h), the leftovers of
// a build cut short are removed, and a log that says the keys must be rebuilt makes it 46
// (with the keys); `as_found` writes nothing and leaves them for the checker to report.
int open_state(FileState& s, bool with_keys, const char* own_text, bool as_found = false);
void close_state(FileState& s);
// Every key file that a build of the file writes (its keys, not its indexes).
std::vector<KeyFile*> built_keys(FileState& s);
// The state of an open file, opening it first when closed; a failing opening halts with its
// code and the data file's name.
FileState& opened(FileDecl& decl, const char* own_text);

}  // namespace guild::files::detail
