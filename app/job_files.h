// What every job run without the screen shares: the run-time prepared as the roster prepares
// it (OPTIONS.CTL, whose collating sequence orders the keys, the run-time state), a halt
// reported on standard error instead of the halt window (its first line in plain words for
// a full disk or an I/O error), the roster's two files opened under the same locks as the
// roster, so a job and the roster never work on the files at once, a file whose header says
// another program has it locked waited for with a word on standard error and for a stated
// time only, and Ctrl-C, SIGTERM and SIGHUP asking the job to stop at its next safe point.
#pragma once

#include <functional>
#include <string>

#include "files/declaration.h"

namespace guild::app {

// How a job runs.
struct JobRun {
  // Seconds a job waits for a file whose header says another program has it locked.
  int lock_wait_seconds = 10;
  // True for a job that must write nothing at all (--check): a halt writes no dump entry.
  bool writes_nothing = false;
};

// Runs `body` in the current folder and returns its exit code; kJobFailed after a halt (its
// text on standard error). Every file is closed afterwards.
int run_job(const JobRun& run, const std::function<int()>& body);

// What a job needs of the files: to read them (files only readable here will do; a missing
// file is an error), or to add to them (a missing file is made).
enum class FilesFor { kReading, kAdding };

// Which of the two files open_roster_files() made because they were missing.
struct MadeFiles {
  bool members = false;
  bool organizations = false;
};

// Opens the member file and the organization file of the current folder under the roster's
// locks. False, with the reason on standard error, when either cannot be opened as `use`
// needs (held by the roster or another job, locked by the header's lock word, missing, only
// readable, key files to be rebuilt, damaged).
bool open_roster_files(FilesFor use, MadeFiles* made = nullptr);

// The full name of a declared file's data file in the current folder.
std::string full_name_of(files::FileDecl& decl);

// True once Ctrl-C, SIGTERM or SIGHUP asked the job to stop; the job then ends at its next
// safe point with kJobStopped, after saying so with stop_text().
bool stop_requested();
// "stopped by SIGTERM".
std::string stop_text();
inline constexpr int kJobStopped = 255;

// "guild: " and the message on standard error (a failure, or what a job did).
void report(const std::string& message);
// The text of the halt that ended the job (plain words first), each line after "guild: ".
void report_halt();

}  // namespace guild::app
