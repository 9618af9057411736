/*
 * Checks the two roster files or rebuilds their key files, printing the results on standard
 * output. Both jobs take GUILD first and ORGANZTN second, and each file must exist before it is
 * worked on. The job succeeds when both files gave true.
 */
#include "app/file_maintenance.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/file_declarations.h"
#include "app/job_files.h"
#include "files/checker.h"
#include "files/record_ops.h"
#include "runtime/error.h"
#include "runtime/host/file.h"

namespace guild::app {
namespace {

// The data file of `decl` exists; otherwise the job says so.
bool data_file_there(files::FileDecl& decl) {
  if (!host::resolve_name(full_name_of(decl)).empty()) return true;
  report(full_name_of(decl) + ": no such file (no roster here)");
  return false;
}

bool check_one(files::FileDecl& decl) {
  if (!data_file_there(decl)) return false;
  const std::string name = full_name_of(decl);
  // The check takes the file closed, so nothing here opens it first; an empty list means sound.
  const std::vector<std::string> problems = files::check_closed_file(decl);
  if (problems.empty()) {
    std::printf("%s: sound\n", name.c_str());
    return true;
  }
  for (const std::string& p : problems) std::printf("%s\n", p.c_str());
  return false;
}

bool rebuild_one(files::FileDecl& decl) {
  if (!data_file_there(decl)) return false;
  const std::string name = full_name_of(decl);
  // Equal values add a remark but do not fail the job. GUILD's keys all allow duplicates, so the
  // remark can concern ORGANZTN alone.
  const int code = files::build(decl);
  std::printf("%s: key files rebuilt%s\n", name.c_str(),
              code == kDuplicateKey ? "; equal values where a key allows none are listed in the"
                                      " .BLD file"
                                    : "");
  files::close(decl);
  return true;
}

}  // namespace

int run_check(const CommandLine&) {
  return run_job([] {
    // Both files are checked even when the first is not sound.
    const bool members = check_one(GUILD());
    const bool organizations = check_one(ORGANZTN());
    std::fflush(stdout);
    return members && organizations ? kJobDone : kJobFailed;
  });
}

int run_rebuild(const CommandLine&) {
  return run_job([] {
    // Two variables rather than one && expression, so that ORGANZTN is rebuilt even when GUILD is
    // missing.
    const bool members = rebuild_one(GUILD());
    const bool organizations = rebuild_one(ORGANZTN());
    std::fflush(stdout);
    return members && organizations ? kJobDone : kJobFailed;
  });
}

}  // namespace guild::app
