/*
 * Wraps a job that runs without the screen: run_job prepares the run-time, calls the body, turns a
 * halt or an exception into a message and kJobFailed, and closes the files whatever happened. The
 * body calls open_roster_files when it needs the data, and open_one decides for each file whether
 * to accept it, create it or explain the refusal. All messages go out through report.
 */
#include "app/job_files.h"

#include <cstdio>
#include <exception>
#include <string>

#include "app/command_line.h"
#include "app/file_declarations.h"
#include "files/record_ops.h"
#include "runtime/error.h"
#include "runtime/halt.h"
#include "runtime/host/file.h"
#include "runtime/options.h"
#include "runtime/startup.h"
#include "runtime/values.h"

namespace guild::app {
namespace {

// The halt text without its carriage returns, each line after "guild: ".
void report_halt(const std::string& text) {
  std::string line;
  for (const char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      // Empty lines in the halt text are dropped instead of printing a bare prefix.
      if (!line.empty()) report(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // The last line may end without a line feed and would otherwise be lost.
  if (!line.empty()) report(line);
}

bool open_one(files::FileDecl& decl, FilesFor use) {
  const bool create_missing = use == FilesFor::kAdding;
  const int code = files::open(decl);
  if (code == 0 || (code == kFileOpenedReadOnly && use == FilesFor::kReading)) return true;
  const std::string name = full_name_of(decl);
  if (code == kFileOpenedReadOnly) {
    report(name + " can only be read here (FILE OPENED READ-ONLY)");
    // This code means that the file did open, which is why reading accepts it above; a job that
    // adds must therefore close it before refusing.
    files::close(decl);
    return false;
  }
  // A missing file can be the data file or its memo file. Only when the data file itself is absent
  // may the file be created; with the data file there, the job stops and names the memo.
  const bool data_file_there = !host::resolve_name(name).empty();
  if (code == kFileNotFound && create_missing && !data_file_there) {
    files::create(decl);
    if (error_code() == 0) return true;
    report("cannot create " + name + ": " + clip(error_text()));
    return false;
  }
  std::string reason = clip(error_text_of(code));
  if (code == kFileNotFound) {
    reason = data_file_there ? "its memo file is missing" : "no such file (no roster here)";
  } else if (code == kFileLocked || code == kSharingViolation || code == kAccessDenied) {
    reason += " (the roster or another job has the files open; try again when it has ended)";
  } else if (code == kKeyFileMustBeRebuilt) {
    reason += " (guild --rebuild, or the next start of the roster, rebuilds the key files)";
  }
  report(name + ": " + reason);
  return false;
}

}  // namespace

std::string full_name_of(files::FileDecl& decl) {
  std::string full;
  files::full_file_name(decl.name, full);
  return full;
}

void report(const std::string& message) {
  std::fprintf(stderr, "guild: %s\n", message.c_str());
}

int run_job(const std::function<int()>& body) {
  int code = kJobFailed;
  try {
    options::load_options_file();
    reset_runtime_state();
    StartupSettings settings;
    settings.sound = false;
    settings.halt_pause = false;
    settings.stop_suppressed = true;
    set_startup_settings(settings);
    code = body();
  } catch (const ProgramEnd&) {
    // The message of a halt is taken from the run-time's last halt text, not from the exception.
    report_halt(last_halt_text());
    code = kJobFailed;
  } catch (const std::exception& e) {
    report(e.what());
    code = kJobFailed;
  }
  // Closing has its own try because it can halt too; such a halt turns even a successful body's
  // exit code into kJobFailed.
  try {
    files::close_all_files();
  } catch (const ProgramEnd&) {
    report_halt(last_halt_text());
    code = kJobFailed;
  }
  return code;
}

bool open_roster_files(FilesFor use) {
  if (!open_one(GUILD(), use)) return false;
  if (!open_one(ORGANZTN(), use)) {
    // Both files or neither: a refused organization file must not leave the member file open.
    files::close(GUILD());
    return false;
  }
  return true;
}

}  // namespace guild::app
