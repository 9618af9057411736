/*
 * Words what the screens say about other operators and keeps this run's own activity text. The
 * texts are built from entries of the operator list, and folder_shared() decides whether that list
 * is consulted at all. The activity is also held in a local string, so nested Activity objects can
 * put back the outer text whether or not the folder is shared.
 */
#include "app/other_operators.h"

#include <cstdio>
#include <vector>

namespace guild::app {
namespace {

std::string& current_activity() {
  static std::string text;
  return text;
}

}  // namespace

// Objects must end in the reverse order of their creation: "FORM GUILD #17" opened over "BROWSE BY
// NAME" saves the latter and restores it.
Activity::Activity(std::string text) : saved_(current_activity()) {
  current_activity() = std::move(text);
  if (folder_shared()) files::operator_list().set_activity(current_activity());
}

Activity::~Activity() {
  current_activity() = saved_;
  if (folder_shared()) files::operator_list().set_activity(current_activity());
}

bool folder_shared() {
  return files::operator_list().joined();
}

std::string clock_text(std::time_t when) {
  std::tm parts{};
  localtime_r(&when, &parts);
  char text[8];
  // The remainders keep each number to two digits, so the text fits the eight bytes.
  std::snprintf(text, sizeof text, "%02d:%02d", parts.tm_hour % 100, parts.tm_min % 100);
  return text;
}

std::string deleted_by(files::FileDecl& file, std::uint32_t record,
                       const files::RecordImage& since) {
  const int slot = files::deleted_by_slot(file, record, since);
  // An unknown slot, a folder not joined or an empty name all end in "ANOTHER OPERATOR".
  const std::string name =
      slot >= 0 && folder_shared() ? files::operator_list().name_of_slot(slot) : std::string();
  return name.empty() ? std::string("ANOTHER OPERATOR") : name;
}

std::optional<files::Operator> holder_of(const files::FileDecl& file, std::uint32_t record) {
  if (!folder_shared()) return std::nullopt;
  for (const files::Operator& o : files::operator_list().who()) {
    // Record numbers repeat between tables, so the table's label must match too; this run's own
    // entry is passed over.
    if (!o.self && o.entry.hold.record == record && o.entry.hold.table == file.label) return o;
  }
  return std::nullopt;
}

std::string held_by_line(const files::Operator& holder) {
  const files::OperatorSlot& e = holder.entry;
  std::string line = "BY " + e.name;
  const std::string& where = e.tty.empty() ? e.host : e.tty;
  if (!where.empty()) line += " (" + where + ")";
  if (e.hold.since != 0) line += " SINCE " + clock_text(static_cast<std::time_t>(e.hold.since));
  return line;
}

std::string override_reason(const files::Operator& holder, std::time_t now) {
  const files::OperatorSlot& e = holder.entry;
  if (e.state == files::OperatorState::kSuspended) return "SUSPENDED";
  if (!holder.responding) return "NOT RESPONDING";
  // A missing key time, or one later than now, counts as no idle time. The limit is 15 * 60 = 900
  // seconds: 899 gives no reason, 1020 gives "IDLE 17 MINUTES".
  const std::int64_t idle = e.last_key != 0 && now > e.last_key ? now - e.last_key : 0;
  if (idle >= kHoldIdleMinutes * 60) return "IDLE " + std::to_string(idle / 60) + " MINUTES";
  return {};
}

std::string operator_count_text() {
  if (!folder_shared()) return {};
  const auto n = files::operator_list().who().size();
  return std::to_string(n) + (n == 1 ? " OPERATOR" : " OPERATORS");
}

}  // namespace guild::app
