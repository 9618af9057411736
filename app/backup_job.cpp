/*
 * Replaces a backup folder with a new copy of the member and organization files. run_backup hands
 * back_up to run_job together with the lock wait, and back_up returns the job's exit code. It
 * first refuses targets it must not replace, then opens the files, copies both sets into a sibling
 * folder and swaps that in. Until the swap, a failure or a stop removes just the unfinished copy,
 * so the previous backup stays as it was.
 */
#include "app/backup_job.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/file_declarations.h"
#include "app/job_files.h"
#include "files/file_set.h"
#include "runtime/host/folder_swap.h"

namespace guild::app {
namespace {

namespace fs = std::filesystem;

// Beside DIR: the backup being made, and the old one on its way out.
fs::path beside(const fs::path& folder, const char* what) {
  // For /srv/clubs and "new" this gives /srv/.clubs.new. Having the same parent keeps the copy
  // next to its target, so the swap need not move data between file systems.
  return folder.parent_path() / ("." + folder.filename().string() + "." + what);
}

// A folder a backup may replace: missing, or holding only files of a backup (so that no file
// of the user's is removed with the old backup).
bool only_backup_files(const fs::path& folder, const std::vector<std::string>& names) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    bool known = false;
    for (const std::string& name : names) {
      known = known || fs::path(name).filename() == entry.path().filename() ||
              fs::path(name).filename().string() + ".PART" == entry.path().filename().string();
    }
    if (!known || !entry.is_regular_file(ec)) return false;
  }
  // A folder that cannot be listed counts as holding foreign files and is refused; an empty one
  // passes.
  return !ec;
}

std::vector<std::string> backup_names(const fs::path& folder) {
  std::vector<std::string> names = files::file_set_names_in(GUILD(), folder.string());
  for (const std::string& n : files::file_set_names_in(ORGANZTN(), folder.string()))
    names.push_back(n);
  return names;
}

int back_up(const std::string& folder_name) {
  std::error_code ec;
  const fs::path folder = fs::absolute(folder_name, ec).lexically_normal();
  const bool there = fs::exists(folder, ec);
  if (there && !fs::is_directory(folder, ec)) {
    report(folder.string() + " is not a folder");
    return kJobFailed;
  }
  // This compares the folders themselves, not their spelling, so a link to the data folder is
  // caught too. The current folder is the data folder by the time a job runs.
  if (there && fs::equivalent(folder, fs::current_path(ec), ec)) {
    report("the backup folder is the data folder itself");
    return kJobFailed;
  }
  if (!open_roster_files(FilesFor::kReading)) return kJobFailed;
  const fs::path parent = folder.parent_path();
  fs::create_directories(parent, ec);
  if (there && !only_backup_files(folder, backup_names(folder))) {
    report(folder.string() + " holds files that are not a backup's: give an empty or a new folder");
    return kJobFailed;
  }
  // Leftovers of a backup cut short are a backup's own files: removed.
  const fs::path fresh = beside(folder, "new");
  const fs::path old = beside(folder, "old");
  fs::remove_all(fresh, ec);
  fs::remove_all(old, ec);
  // Errors of the removals above are ignored because a leftover that could not be removed shows up
  // here: creating a folder that already exists returns false.
  if (!fs::create_directory(fresh, ec)) {
    report("cannot make the folder " + fresh.string());
    return kJobFailed;
  }
  ::chmod(fresh.c_str(), 0700);
  for (files::FileDecl* decl : {&GUILD(), &ORGANZTN()}) {
    if (std::string failure = files::copy_file_set(*decl, fresh.string(), 0600, &stop_requested);
        !failure.empty()) {
      fs::remove_all(fresh, ec);
      if (stop_requested()) {
        report(stop_text() + ": no backup made; " + folder.string() + " is as it was");
        return kJobStopped;
      }
      report(failure + "; " + folder.string() + " is as it was");
      return kJobFailed;
    }
  }
  if (const std::string failure =
          host::put_folder_in_place(fresh.string(), folder.string(), old.string());
      !failure.empty()) {
    report(failure);
    return kJobFailed;
  }
  fs::remove_all(old, ec);
  return kJobDone;
}

}  // namespace

int run_backup(const CommandLine& command) {
  return run_job({command.lock_wait_seconds}, [&] { return back_up(command.operands.at(0)); });
}

}  // namespace guild::app
