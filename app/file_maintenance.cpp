#include "app/file_maintenance.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/file_declarations.h"
#include "app/job_files.h"
#include "app/operator_session.h"
#include "files/checker.h"
#include "files/file_set.h"
#include "files/lock_wait.h"
#include "files/record_ops.h"
#include "runtime/error.h"
#include "runtime/halt.h"
#include "runtime/host/job_signals.h"

namespace guild::app {
namespace {

// The data file of `decl` exists; otherwise the job says so.
bool data_file_there(files::FileDecl& decl) {
  if (files::data_file_exists(decl)) return true;
  report(full_name_of(decl) + ": no such file (no roster here)");
  return false;
}

// The plain line of a halt: its context and its message ("GUILD.DAT :36" "INVALID DATA FILE").
std::string halt_line() {
  const std::vector<std::string> lines = halt_lines(last_halt_text());
  std::string context = lines.size() > 1 ? lines[1] : std::string();
  std::string message = lines.size() > 2 ? lines[2] : std::string();
  if (const std::size_t colon = context.rfind(" :"); colon != std::string::npos)
    context.resize(colon);
  // "ERROR CODE:36 INVALID DATA FILE": the words after the number.
  if (const std::size_t blank = message.find(' ', message.find(':')); blank != std::string::npos)
    message = message.substr(blank + 1);
  return context + ": damaged, it cannot be opened (" + message + ")";
}

// A halt while a file is looked at ends that file's check, not the job: the halt state is
// put back so the other file is checked too (and no dump entry is ever written).
void after_halt(files::FileDecl& decl) {
  reset_halt_state();
  set_dump_file("");
  try {
    files::close(decl);
  } catch (const ProgramEnd&) {
    reset_halt_state();
    set_dump_file("");
  }
}

std::vector<std::string> problems_of(files::FileDecl& decl) {
  // The lock word is a finding: the check never waits for it.
  std::vector<std::string> problems;
  try {
    problems = files::check_closed_file(decl);
  } catch (const ProgramEnd&) {
    problems = {halt_line()};
    after_halt(decl);
  }
  return problems;
}

bool check_one(files::FileDecl& decl) {
  if (!data_file_there(decl)) return false;
  const std::string name = full_name_of(decl);
  const std::vector<std::string> problems = problems_of(decl);
  if (problems.empty()) {
    std::printf("%s: sound\n", name.c_str());
    return true;
  }
  for (const std::string& p : problems) std::printf("%s\n", p.c_str());
  return false;
}

// A backup cut short by an older program left copies under a temporary name.
bool no_backup_leftovers() {
  bool none = true;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(".", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".PART") == 0) {
      std::printf("%s: left by a backup cut short (this folder may not be a whole backup)\n",
                  std::filesystem::absolute(entry.path()).string().c_str());
      none = false;
    }
  }
  return none;
}

// The header's lock word is waited for as every job waits (saying so, for its time) before
// the build, which would halt on it. True when the wait gave up (said on standard error).
bool header_lock_stays(files::FileDecl& decl) {
  try {
    files::open(decl);
  } catch (const ProgramEnd&) {
    // Damage the build is there to mend (a key file), or that it will report itself.
    reset_halt_state();
  }
  files::close(decl);
  if (files::header_locked_file().empty()) return false;
  report(files::header_locked_file() + ": " + files::header_lock_reason() + "; gave up waiting");
  return true;
}

bool rebuild_one(files::FileDecl& decl) {
  if (!data_file_there(decl)) return false;
  const std::string name = full_name_of(decl);
  if (files::held_by_another_program(decl)) {
    report(name +
           ": the roster (or another job) is running on these files; end it, then "
           "rebuild");
    return false;
  }
  if (header_lock_stays(decl)) return false;
  const int code = files::build(decl);
  std::printf("%s: key files rebuilt%s\n", name.c_str(),
              code == kDuplicateKey ? "; equal values where a key allows none are listed in the"
                                      " .BLD file"
                                    : "");
  // What a key build does not mend (the data and memo files) is said, not passed over.
  const std::vector<std::string> left = files::check_file(decl);
  for (const std::string& p : left) std::printf("not mended: %s\n", p.c_str());
  files::close(decl);
  return left.empty();
}

}  // namespace

int run_check(const CommandLine&) {
  // Never waits for a lock word (it is a finding) and writes nothing, not even a dump entry.
  return run_job({0, true}, [] {
    // Both files are checked even when the first is not sound.
    const bool members = check_one(GUILD());
    if (stop_requested()) {
      std::fflush(stdout);
      report(stop_text() + ": the check was not finished");
      return kJobStopped;
    }
    const bool organizations = check_one(ORGANZTN());
    const bool whole = no_backup_leftovers();
    std::fflush(stdout);
    return members && organizations && whole ? kJobDone : kJobFailed;
  });
}

int run_rebuild(const CommandLine& command) {
  // A shared folder: everyone out first (the new key files replace the old ones, which an
  // operator still in would keep using).
  if (files::operator_list().joined()) host::catch_job_signals();
  if (files::operator_list().joined() &&
      !clear_the_files("REBUILD OF THE KEY FILES",
                       command.wait_given ? command.lock_wait_seconds : -1)) {
    return stop_requested() ? kJobStopped : kJobFailed;
  }
  return run_job({command.lock_wait_seconds}, [] {
    bool members = false;
    bool organizations = false;
    if (!stop_requested()) members = rebuild_one(GUILD());
    if (!stop_requested()) organizations = rebuild_one(ORGANZTN());
    std::fflush(stdout);
    if (stop_requested()) {
      report(stop_text() + ": the rebuild was not finished (the next start rebuilds the keys)");
      return kJobStopped;
    }
    return members && organizations ? kJobDone : kJobFailed;
  });
}

}  // namespace guild::app
