// What every job run without the screen shares: the run-time prepared as the roster prepares
// it (OPTIONS.CTL, whose collating sequence orders the keys, the run-time state), a halt
// reported on standard error instead of the halt window, and the roster's two files opened
// under the same locks as the roster, so a job and the roster never work on the files at once.
#pragma once

#include <functional>
#include <string>

#include "files/declaration.h"

namespace guild::app {

// Runs `body` in the current folder and returns its exit code; kJobFailed after a halt (its
// text on standard error). Every file is closed afterwards.
int run_job(const std::function<int()>& body);

// What a job needs of the files: to read them (files only readable here will do; a missing
// file is an error), or to add to them (a missing file is made).
enum class FilesFor { kReading, kAdding };

// Opens the member file and the organization file of the current folder under the roster's
// locks. False, with the reason on standard error, when either cannot be opened as `use`
// needs (held by the roster or another job, missing, only readable, key files to be
// rebuilt, damaged).
bool open_roster_files(FilesFor use);

// The full name of a declared file's data file in the current folder.
std::string full_name_of(files::FileDecl& decl);

// "guild: " and the message on standard error (a failure, or what a job did).
void report(const std::string& message);

}  // namespace guild::app
