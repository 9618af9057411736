/*
 * Switches the current folder to work by several operators, switches it back, and prints who is
 * in. Both switches first hold the two data files, then make or remove the operator list, so no
 * program works on the files meanwhile. Each job reports its reason and returns kJobFailed when it
 * cannot go on; a job also fails when its output cannot be flushed.
 */
#include "app/shared_folder_jobs.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "app/file_declarations.h"
#include "app/job_files.h"
#include "app/operator_session.h"
#include "files/file_set.h"
#include "runtime/host/file.h"
#include "runtime/host/mount_check.h"

namespace guild::app {
namespace {

// Used for messages only. With the error code a failed lookup gives an empty name instead of an
// exception.
std::string here() {
  std::error_code ec;
  return std::filesystem::current_path(ec).string();
}

// Holds both data files against every other program while the list is made or removed, so
// no roster or job can start in between. False (said) when one is in.
bool nobody_in(host::File& members, host::File& organizations) {
  // The second file is tried only once the first is held. The File objects belong to the caller,
  // which keeps them until its job ends.
  if (files::keep_others_out(GUILD(), members) && files::keep_others_out(ORGANZTN(), organizations))
    return true;
  report("the roster or a job is working on the files of " + here() + "; end it first");
  return false;
}

// "0:05", "1:02:05": how long ago a time was.
std::string idle_text(std::int64_t seconds) {
  // A last key later than `now` would give a negative time; it shows as 0:00.
  if (seconds < 0) seconds = 0;
  char text[32];
  // 3725 seconds: 3725 / 3600 = 1, 3725 / 60 % 60 = 2, 3725 % 60 = 5, so "1:02:05".
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

}  // namespace

std::string who_text(const std::vector<files::Operator>& ops, std::int64_t now) {
  std::string text;
  char line[160];
  // The same column widths as in the rows below; change both together.
  std::snprintf(line, sizeof line, "%-16s %-16s %-5s  %-22s %s\n", "NAME", "WHERE", "SINCE",
                "DOING", "IDLE");
  text += line;
  for (const files::Operator& op : ops) {
    const files::OperatorSlot& e = op.entry;
    const std::string where = where_of(e);
    // Later lines win: a suspended operator who does not respond shows as NOT RESPONDING. JOB and
    // MAIN MENU fill in only when nothing else was set.
    std::string doing = e.activity;
    if (e.state == files::OperatorState::kSuspended) doing = "SUSPENDED";
    if (e.state == files::OperatorState::kParked) doing = "PARKED";
    if (!op.responding) doing = "NOT RESPONDING";
    if (doing.empty()) doing = e.state == files::OperatorState::kJob ? "JOB" : "MAIN MENU";
    // A job gets "-" in place of an idle time.
    const std::string idle =
        e.state == files::OperatorState::kJob ? "-" : idle_text(now - e.last_key);
    std::snprintf(line, sizeof line, "%-16s %-16s %-5s  %-22s %s\n", e.name.c_str(), where.c_str(),
                  clock_time(e.started).c_str(), doing.c_str(), idle.c_str());
    text += line;
  }
  return text;
}

int run_shared_setup(const CommandLine&) {
  const std::string folder = here();
  if (files::shared_folder("GUILD.DAT")) {
    report(folder + " is set up for several operators already");
    return kJobFailed;
  }
  host::File members, organizations;
  if (!nobody_in(members, organizations)) return kJobFailed;
  // Asked before the list is made, so a refusal here leaves nothing to undo.
  if (const host::MountVerdict verdict = host::check_folder_mount("."); !verdict.supported) {
    report("this folder cannot be shared by several operators: " + verdict.reason);
    return kJobFailed;
  }
  if (std::string failure = files::OperatorList::create(""); !failure.empty()) {
    report(failure);
    return kJobFailed;
  }
  // Asked once the list exists, so a refusal has to remove the list again.
  if (std::string refusal = sharing_refusal(); !refusal.empty()) {
    host::remove_file(files::operator_list_path(""));
    report(refusal);
    return kJobFailed;
  }
  std::printf("%s: set up for several operators (%s made)\n", folder.c_str(),
              files::operator_list_path("").c_str());
  struct stat st {};
  // Setgid lets new files take the folder's group, and group write lets its members make them.
  // Lacking either gives a note only; the job still succeeds.
  if (::stat(".", &st) == 0 && ((st.st_mode & S_ISGID) == 0 || (st.st_mode & S_IWGRP) == 0))
    std::printf(
        "note: the folder is not group-writable with the setgid bit; operators with accounts "
        "of their own need a common group (see the README)\n");
  return std::fflush(stdout) == 0 ? kJobDone : kJobFailed;
}

int run_shared_off(const CommandLine&) {
  const std::string folder = here();
  if (!files::shared_folder("GUILD.DAT")) {
    report(folder + " is not set up for several operators");
    return kJobFailed;
  }
  host::File members, organizations;
  if (!nobody_in(members, organizations)) return kJobFailed;
  // Receives the operators named in the message when the removal fails; while it is empty the
  // message gives the reason alone.
  std::vector<files::Operator> in;
  if (std::string failure = files::OperatorList::remove("", &in); !failure.empty()) {
    report(failure + (in.empty() ? "" : ": " + operator_lines(in)) + "; nothing was changed");
    return kJobFailed;
  }
  std::printf("%s: worked on by one operator at a time again\n", folder.c_str());
  return std::fflush(stdout) == 0 ? kJobDone : kJobFailed;
}

// Takes no hold on the data files, so it can run while operators are in.
int run_who(const CommandLine&) {
  files::OperatorList list;
  if (std::string failure = list.open(""); !failure.empty()) {
    report(failure);
    return kJobFailed;
  }
  std::string error;
  const std::vector<files::Operator> ops = list.who(&error);
  // Checked before the list is used, or a failed read could pass for "nobody is in".
  if (!error.empty()) {
    report(error);
    return kJobFailed;
  }
  // Printed ahead of the list, and also when nobody is in.
  if (const auto request = list.leave_request()) {
    std::printf("%s asks everyone to leave since %s: %s\n", request->who.c_str(),
                clock_time(request->since).c_str(), request->why.c_str());
  }
  if (ops.empty()) {
    std::printf("nobody is in\n");
  } else {
    // One clock reading serves all rows, so the idle times can be compared.
    std::fputs(who_text(ops, static_cast<std::int64_t>(std::time(nullptr))).c_str(), stdout);
  }
  return std::fflush(stdout) == 0 ? kJobDone : kJobFailed;
}

}  // namespace guild::app
