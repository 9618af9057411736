/*
 * Wraps a job that runs without the screen: prepares the run-time, calls the job's body, closes
 * the files and turns a halt or exception into messages and an exit code. The body opens the two
 * roster files through here, and gets both or neither. Signals and the heartbeat are polled
 * through one stop test, which also ends a wait for a locked file. That wait setting is shared
 * state, set before the body runs and cleared after the files are closed.
 */
#include "app/job_files.h"

#include <cstdio>
#include <exception>
#include <string>

#include "app/command_line.h"
#include "app/file_declarations.h"
#include "app/operator_session.h"
#include "files/file_set.h"
#include "files/lock_wait.h"
#include "files/record_ops.h"
#include "runtime/error.h"
#include "runtime/halt.h"
#include "runtime/host/file.h"
#include "runtime/host/heartbeat.h"
#include "runtime/host/job_signals.h"
#include "runtime/options.h"
#include "runtime/startup.h"
#include "runtime/values.h"

namespace guild::app {
namespace {

// The file a halt names: its context line without the " :NN" of the extended error.
std::string halted_file(const std::string& text) {
  // The context is what stands between the first line feed and the next carriage return, or the
  // end of the text when there is none. The cut is made at the last " :", so "X.DAT :05" gives
  // "X.DAT". A text without a line feed names no file and gives an empty string.
  const std::size_t first = text.find('\n');
  if (first == std::string::npos) return "";
  const std::size_t second = text.find('\r', first + 1);
  std::string context =
      text.substr(first + 1, second == std::string::npos ? second : second - first - 1);
  const std::size_t colon = context.rfind(" :");
  if (colon != std::string::npos) context.resize(colon);
  return context;
}

void say_waiting(const std::string& name, int seconds) {
  if (seconds <= 0) return;
  report("waiting for " + name + ": its header says another program has it locked (giving up " +
         "after " + std::to_string(seconds) + " seconds; Ctrl-C stops)");
}

// Sets `made` only when the file was created here, so the caller can tell a new file from one that
// was already there. On false the reason has been reported.
bool open_one(files::FileDecl& decl, FilesFor use, bool& made) {
  const bool create_missing = use == FilesFor::kAdding;
  const int code = files::open(decl);
  if (code == 0 || (code == kFileOpenedReadOnly && use == FilesFor::kReading)) return true;
  const std::string name = full_name_of(decl);
  // Read-only is still an open file, so a job that adds must close it again before it is refused.
  if (code == kFileOpenedReadOnly) {
    report(name + " can only be read here (FILE OPENED READ-ONLY)");
    files::close(decl);
    return false;
  }
  // The not-found code also comes when just the memo file is missing. Looking for the data file
  // itself keeps a new, empty file from being created where members are already stored.
  const bool data_file_there = files::data_file_exists(decl);
  if (code == kFileNotFound && create_missing && !data_file_there) {
    files::create(decl);
    if (error_code() == 0) {
      made = true;
      return true;
    }
    report("cannot create " + name + ": " + clip(error_text()));
    return false;
  }
  std::string reason = clip(error_text_of(code));
  // The order of these tests matters: a break is told first, so a stop during a wait for a header
  // lock reads as a stop and not as a wait that was given up.
  if (code == kUserAbortedByBreak) {
    reason = "not opened: " + stop_text();
  } else if (!files::header_locked_file().empty()) {
    reason = files::header_lock_reason() + "; gave up waiting";
  } else if (code == kFileNotFound) {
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

void report_halt() {
  const std::string& text = last_halt_text();
  const std::string file = halted_file(text);
  if (last_dos_extended_error() == host::kDosDiskFull) {
    report("the disk is full: " + file + " could not be written");
  } else if (last_dos_error() == host::kDosIoError) {
    report("an I/O error on " + file + " (the disk or its connection is failing)");
  }
  std::string line;
  // Each line feed ends a line and carriage returns are dropped, so "A\r\n\r\nB" gives two
  // messages, A and B. The last line needs no line feed, hence the test after the loop.
  for (const char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      if (!line.empty()) report(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) report(line);
  if (!unwritten_dump_entry().empty()) {
    report("the dump entry could not be written to " + dump_file());
  }
}

bool stop_requested() {
  // Asked between a job's steps: where its heartbeat goes on too, and where it stops when
  // another operator's locks do not reach it.
  host::heartbeat::beat();
  return host::stop_signal() != 0 || host::heartbeat::unseen_live_slot() >= 0;
}

std::string stop_text() {
  // When a signal and an unseen live slot are both present, the signal is the reason given.
  if (host::stop_signal() == 0 && host::heartbeat::unseen_live_slot() >= 0)
    return "stopped: " + unshared_locks_text();
  return std::string("stopped by ") + host::stop_signal_name(host::stop_signal());
}

int run_job(const JobRun& run, const std::function<int()>& body) {
  int code = kJobFailed;
  host::catch_job_signals();
  // Passing the stop test lets Ctrl-C end a wait for a locked file before its seconds are up.
  files::set_lock_wait({run.lock_wait_seconds, &say_waiting, &stop_requested});
  try {
    options::load_options_file();
    reset_runtime_state();
    StartupSettings settings;
    settings.sound = false;
    settings.halt_pause = false;
    settings.stop_suppressed = true;
    set_startup_settings(settings);
    if (run.writes_nothing) set_dump_file("");
    code = body();
  } catch (const ProgramEnd&) {
    report_halt();
    code = kJobFailed;
  } catch (const std::exception& e) {
    report(e.what());
    code = kJobFailed;
  }
  // Closing can halt as well, so it has its own handler, and a halt here makes the job a failure
  // even when the body succeeded. A body that returned its own code keeps it despite a late
  // signal: just kJobFailed is changed to kJobStopped.
  try {
    files::close_all_files();
  } catch (const ProgramEnd&) {
    report_halt();
    code = kJobFailed;
  }
  files::set_lock_wait({});
  // A job asked to stop ends with the code of a stop, whatever step it was in.
  if (stop_requested() && code == kJobFailed) code = kJobStopped;
  return code;
}

bool open_roster_files(FilesFor use, MadeFiles* made) {
  MadeFiles opened;
  if (!open_one(GUILD(), use, opened.members)) return false;
  if (!open_one(ORGANZTN(), use, opened.organizations)) {
    // A member file made a moment ago is removed again, so a failed start leaves no new roster
    // behind; one that was there before is merely closed. `made` is filled in on success alone.
    if (opened.members) {
      files::remove_new_file_set(GUILD());
    } else {
      files::close(GUILD());
    }
    return false;
  }
  if (made != nullptr) *made = opened;
  return true;
}

}  // namespace guild::app
