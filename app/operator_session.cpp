/*
 * Brings this run into a shared folder's operator list, takes it out again, and words what the
 * list says for messages. Entry goes through the mount check, a lock probe, opening the list and,
 * last of all, the join, so a refusal at an earlier step leaves the run outside. For work that
 * needs the files alone, a leave request is posted and the list and both data files are polled
 * until nobody else is in. The functions share the one list that files::operator_list() returns.
 */
#include "app/operator_session.h"

#include <chrono>
#include <ctime>
#include <optional>
#include <thread>

#include "app/file_declarations.h"
#include "app/job_files.h"
#include "files/file_set.h"
#include "runtime/host/clock.h"
#include "runtime/host/heartbeat.h"
#include "runtime/host/mount_check.h"
#include "runtime/host/process_identity.h"

namespace guild::app {
namespace {

// Far past any data byte and past the list's own lock bytes.
constexpr unsigned long long kProbeOffset = files::kLockBase + (1ULL << 33);

}  // namespace

std::string clock_time(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  // The "?" stays as the answer when the time cannot be turned into local time.
  char text[16] = "?";
  if (localtime_r(&t, &local) != nullptr) std::strftime(text, sizeof text, "%H:%M", &local);
  return text;
}

std::string sharing_refusal() {
  const host::MountVerdict verdict = host::check_folder_mount(".");
  // The mount is judged before a lock is tried, so an unsupported file system is reported with its
  // own reason rather than as a failed probe.
  if (!verdict.supported)
    return "this folder cannot be shared by several operators: " + verdict.reason;
  if (std::string failure = host::probe_locks(files::operator_list_path(""), kProbeOffset);
      !failure.empty())
    return "this folder cannot be shared by several operators: " + failure;
  return "";
}

std::string enter_operator_list(files::OperatorState state, std::string_view activity) {
  if (!files::shared_folder("GUILD.DAT")) return "";
  if (std::string refusal = sharing_refusal(); !refusal.empty())
    return refusal + " (guild --shared-off takes it back to one operator at a time)";
  files::OperatorList& list = files::operator_list();
  if (std::string failure = list.open(""); !failure.empty()) return failure;
  // A standing leave request turns away jobs alone; a run in another state goes on to join. It is
  // looked at before the join, so a refused job takes no place in the list.
  if (state == files::OperatorState::kJob) {
    if (const auto request = list.leave_request()) {
      list.close();
      return request->who + " has asked everyone to leave the files since " +
             clock_time(request->since) + " (" + request->why + "); try again when it is done";
    }
  }
  // The list is already open here, so a failed join closes it again before the reason goes back.
  if (std::string failure = list.join(state); !failure.empty()) {
    list.close();
    return failure;
  }
  list.set_activity(activity);
  return "";
}

void leave_operator_list() {
  files::operator_list().close();
}

std::string unshared_locks_text() {
  const int slot = host::heartbeat::unseen_live_slot();
  if (slot < 0) return "";
  // Without a stored entry the operator is named by number, as in "the operator in place 3".
  const std::optional<files::OperatorSlot> other = files::operator_list().stored_slot(slot);
  const std::string who =
      other ? other->name + " (" + (other->host.empty() ? std::string("?") : other->host) + ")"
            : "the operator in place " + std::to_string(slot);
  return "LOCKS ARE NOT SHARED WITH THE OTHER COMPUTERS USING THIS FOLDER: " + who +
         " works on it with a lock this computer cannot see";
}

std::string where_of(const files::OperatorSlot& e) {
  // The terminal comes first, with the host as fallback. An entry with pts/3 and host b reads
  // "pts/3" on b itself and "pts/3 on b" elsewhere; with neither value it is "?".
  std::string where = e.tty.empty() ? e.host : e.tty;
  if (!e.tty.empty() && !e.host.empty() && e.host != host::host_name()) where += " on " + e.host;
  return where.empty() ? "?" : where;
}

std::string operator_line(const files::Operator& op) {
  const files::OperatorSlot& e = op.entry;
  std::string line = e.name + " (" + where_of(e);
  if (!e.activity.empty()) line += ", " + e.activity;
  if (e.state == files::OperatorState::kSuspended) line += ", suspended";
  if (!op.responding) line += ", not responding";
  return line + ")";
}

std::string operator_lines(const std::vector<files::Operator>& ops) {
  std::string lines;
  for (const files::Operator& op : ops) lines += (lines.empty() ? "" : "; ") + operator_line(op);
  return lines;
}

// The request is posted once, before the first look, and each way out with false after that
// withdraws it.
bool clear_the_files(std::string_view why, int seconds) {
  files::OperatorList& list = files::operator_list();
  if (std::string failure = list.post_leave_request(why); !failure.empty()) {
    report(failure);
    return false;
  }
  const long long start = host::monotonic_ms();
  std::string said;
  for (;;) {
    std::string error;
    const std::vector<files::Operator> others = list.others_in(&error);
    // The files are probed (a brief whole-file lock) only once the list says nobody is in,
    // so a probe seldom meets an operator opening them.
    const bool files_free = error.empty() && others.empty() &&
                            !files::held_by_another_program(GUILD()) &&
                            !files::held_by_another_program(ORGANZTN());
    if (error.empty() && others.empty() && files_free) return true;
    // In order: the list gave an error, operators are still in it, or it is empty and one of the
    // two data files is held by a program outside it.
    std::string still = !error.empty()    ? error
                        : !others.empty() ? operator_lines(others)
                                          : "a program that is not in the operator list";
    const long long waited_s = (host::monotonic_ms() - start) / 1000;
    const std::string given = std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
    // This comes after the look at the files, so 0 seconds still gets one full look. The fraction
    // is dropped: with 30, a wait of 29999 ms counts as 29 and goes on.
    if (seconds >= 0 && waited_s >= seconds) {
      report((seconds == 0 ? "the files are in use; still in: "
                           : "gave up waiting after " + given + "; still in: ") +
             still);
      // A request left standing would keep turning jobs away in enter_operator_list.
      list.withdraw_leave_request();
      return false;
    }
    // The loop comes round about five times a second, so a line is written only when its text
    // differs from the last one.
    if (still != said) {
      report("asked everyone to leave the files; waiting for: " + still +
             (seconds > 0 ? " (giving up after " + given + "; Ctrl-C stops)" : " (Ctrl-C stops)"));
      said = still;
    }
    if (stop_requested()) {
      report(stop_text() + ": the request to leave is taken back; nothing was done");
      list.withdraw_leave_request();
      return false;
    }
    host::heartbeat::beat();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

}  // namespace guild::app
