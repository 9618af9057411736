/*
 * Takes an idle operator out of the roster's files while a leave request stands. park_if_asked,
 * polled by its caller, closes both files, marks the operator parked, waits in a window until the
 * request goes, then reopens them. Living FormOpen objects hold this off through a shared count.
 */
#include "app/maintenance_park.h"

#include "app/file_declarations.h"
#include "app/info_window.h"
#include "app/other_operators.h"
#include "files/operator_list.h"
#include "files/record_ops.h"
#include "runtime/error.h"
#include "runtime/halt.h"
#include "runtime/keyboard.h"
#include "runtime/keys.h"

namespace guild::app {
namespace {

constexpr long long kLookMs = 1000;
// A count rather than a flag, so nested forms block parking until the outermost returns.
int g_forms_open = 0;
constexpr int kRequestGone = key::kRefresh;

void reopen(files::FileDecl& file) {
  files::open(file);
  if (error_code() == kOk) return;
  std::string full;
  files::full_file_name(file.name, full);
  halt(full, error_code());
}

}  // namespace

std::string maintenance_notice() {
  if (!folder_shared()) return {};
  const std::optional<files::LeaveRequest> request = files::operator_list().leave_request();
  if (!request) return {};
  return "CLOSED FOR MAINTENANCE BY " + request->who;
}

FormOpen::FormOpen() {
  ++g_forms_open;
}
FormOpen::~FormOpen() {
  --g_forms_open;
}

bool park_if_asked() {
  if (g_forms_open > 0) return false;
  // The list is read at most once a second, however often the caller polls.
  static long long last_asked = -kLookMs;
  const long long asked = keyboard::clock_ms();
  // Starting at -1000 lets a first call at clock 0 through (0 + 1000 is not below 1000); a clock
  // that ran backwards also passes.
  if (asked - last_asked < kLookMs && asked >= last_asked) return false;
  last_asked = asked;
  const std::string notice = maintenance_notice();
  if (notice.empty()) return false;
  files::close(GUILD());
  files::close(ORGANZTN());
  files::operator_list().set_state(files::OperatorState::kParked);
  long long last_look = keyboard::clock_ms();
  const InfoLine lines[] = {{notice + ": WAITING"}, {}, {"The roster goes on when it is done."}};
  const int answers[] = {kRequestGone};
  show_info_window(
      {.title = " MAINTENANCE ", .lines = lines, .answers = answers, .poll = [&last_look]() -> int {
         const long long now = keyboard::clock_ms();
         if (now - last_look < kLookMs) return 0;
         last_look = now;
         return files::operator_list().leave_request() ? 0 : kRequestGone;
       }});
  // Set before reopening, as parked was set after closing, so the list never shows parked while
  // these files are open.
  files::operator_list().set_state(files::OperatorState::kLive);
  reopen(GUILD());
  reopen(ORGANZTN());
  return true;
}

}  // namespace guild::app
