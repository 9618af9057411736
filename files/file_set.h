// A declared file as the set of files on disk it consists of (data file, memo file, key
// files): whether it is there, a flushed copy of the whole set, and the removal of a set
// just made and left empty. The jobs ask these instead of the host's files.
#pragma once

#include <string>
#include <vector>

#include "files/declaration.h"
#include "runtime/host/file.h"

namespace guild::files {

// True when the data file of `decl` is in the current folder (its name in any letter case).
bool data_file_exists(FileDecl& decl);

// True when the folder of `decl`'s data file lets the file layer make the files a change
// needs beside it (the write-ahead log, a key build's files); asked without writing.
bool folder_takes_new_files(FileDecl& decl);

// True when the roster or a job holds the closed file `decl` (its data file's lock taken).
bool held_by_another_program(FileDecl& decl);

// Keeps every other program from opening the closed file `decl` until `hold` is closed (a
// write lock over its whole data file; a read lock where this user may only read it). False
// when another program has it open now; true when held, or when the data file is not there.
bool keep_others_out(FileDecl& decl, host::File& hold);

// Copies every file of the open file `decl` into `folder` (which must exist) under the
// upper-case names the roster gives new files, each made with `mode`, written whole and
// flushed. "" when done, else the reason (what could not be read, made, written or flushed).
// `stop` is asked between pieces: true ends the copy with the reason "stopped".
std::string copy_file_set(FileDecl& decl, const std::string& folder, unsigned mode,
                          bool (*stop)() = nullptr);

// The names copy_file_set() gives the files of the open file `decl` in `folder`.
std::vector<std::string> file_set_names_in(FileDecl& decl, const std::string& folder);

// Closes `decl`, made by this run and holding no record, and removes every file of it.
void remove_new_file_set(FileDecl& decl);

}  // namespace guild::files
