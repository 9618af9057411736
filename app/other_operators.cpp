#include "app/other_operators.h"

#include <cstdio>

namespace guild::app {

std::string clock_text(std::time_t when) {
  std::tm parts{};
  localtime_r(&when, &parts);
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", parts.tm_hour % 100, parts.tm_min % 100);
  return text;
}

std::string deleted_by(files::FileDecl& file, std::uint32_t record,
                       const files::RecordImage& since) {
  const int slot = files::deleted_by_slot(file, record, since);
  const std::string name = slot >= 0 ? files::slot_name(slot) : std::string();
  return name.empty() ? std::string("ANOTHER OPERATOR") : name;
}

std::optional<files::OperatorEntry> holder_of(const files::FileDecl& file, std::uint32_t record) {
  for (const files::OperatorEntry& e : files::who()) {
    if (e.hold_record == record && e.hold_table == file.label) return e;
  }
  return std::nullopt;
}

std::string held_by_line(const files::OperatorEntry& holder) {
  std::string line = "BY " + holder.name;
  const std::string& where = holder.tty.empty() ? holder.host : holder.tty;
  if (!where.empty()) line += " (" + where + ")";
  if (holder.hold_since != 0) line += " SINCE " + clock_text(holder.hold_since);
  return line;
}

std::string override_reason(const files::OperatorEntry& holder, std::time_t now) {
  if (holder.state == files::OperatorState::kSuspended) return "SUSPENDED";
  if (!holder.responding) return "NOT RESPONDING";
  const std::time_t idle =
      holder.last_key != 0 && now > holder.last_key ? now - holder.last_key : 0;
  if (idle >= kHoldIdleMinutes * 60) return "IDLE " + std::to_string(idle / 60) + " MINUTES";
  return {};
}

int operators_in() {
  if (!files::folder_shared()) return 0;
  return static_cast<int>(files::who().size());
}

std::string operator_count_text() {
  if (!files::folder_shared()) return {};
  const int n = operators_in();
  return std::to_string(n) + (n == 1 ? " OPERATOR" : " OPERATORS");
}

}  // namespace guild::app
