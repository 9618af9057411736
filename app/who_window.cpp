/*
 * Builds and shows the table of operators in the folder as rows of fixed-width text. The row
 * builder works from the list and time it is given, and the window fetches both anew at each
 * opening.
 */
#include "app/who_window.h"

#include <string>

#include "app/other_operators.h"
#include "runtime/keys.h"
#include "screen/field_keys.h"

namespace guild::app {
namespace {

std::string cell(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// The first match wins: a suspended operator who also does not respond shows as SUSPENDED, and one
// who does not respond never shows an old activity.
std::string doing(const files::Operator& o) {
  const files::OperatorSlot& e = o.entry;
  if (e.state == files::OperatorState::kSuspended) return "SUSPENDED";
  if (!o.responding) return "NOT RESPONDING";
  if (e.state == files::OperatorState::kParked) return "WAITING (MAINTENANCE)";
  if (!e.activity.empty()) return e.activity;
  return e.state == files::OperatorState::kJob ? "JOB" : "";
}

// Units are rounded down: 59 seconds show nothing, 150 show "2 MIN" and 7100 show "1 H". A last
// key of 0 or later than `now` shows nothing.
std::string idle_text(const files::OperatorSlot& e, std::time_t now) {
  if (e.last_key == 0 || now <= e.last_key) return "";
  const std::time_t minutes = (now - e.last_key) / 60;
  if (minutes == 0) return "";
  if (minutes < 60) return std::to_string(minutes) + " MIN";
  return std::to_string(minutes / 60) + " H";
}

}  // namespace

int who_key() {
  return key::f(2);
}

std::vector<InfoLine> who_lines(std::span<const files::Operator> operators, std::time_t now) {
  std::vector<InfoLine> lines;
  // Each width here is a row's cell plus the one character after it: 12 + 1, 10 + 1, 5 + 1 and 23
  // + 1. Change them together, or the headings drift from their columns.
  lines.push_back(
      {cell("NAME", 13) + cell("WHERE", 11) + cell("SINCE", 6) + cell("DOING", 24) + "IDLE", 0x4E});
  for (const files::Operator& o : operators) {
    const files::OperatorSlot& e = o.entry;
    const std::string& where = e.tty.empty() ? e.host : e.tty;
    const std::string since = e.started != 0 ? clock_text(static_cast<std::time_t>(e.started)) : "";
    lines.push_back({cell(e.name, 12) + (o.self ? "*" : " ") + cell(where, 10) + " " +
                     cell(since, 5) + " " + cell(doing(o), 23) + " " + idle_text(e, now)});
  }
  return lines;
}

void show_who_window() {
  const std::vector<files::Operator> operators = files::operator_list().who();
  std::vector<InfoLine> lines = who_lines(operators, std::time(nullptr));
  lines.push_back({});
  lines.push_back({"Press any key"});
  show_info_window({.title = " " + operator_count_text() + " IN THIS FOLDER ", .lines = lines});
}

void install_who_key() {
  if (folder_shared()) {
    screen::set_window_key(who_key(), &show_who_window);
  } else {
    // Set in this case too, so that a window installed while the folder was shared does not
    // outlast the sharing.
    screen::set_window_key(0, nullptr);
  }
}

}  // namespace guild::app
