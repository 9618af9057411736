/*
 * Decides whether a form may edit a record in a shared table. A free record is held at once and
 * the hold is entered in the operator list; otherwise a window offers to look, to wait, to go back
 * or, with a reason against the holder, to edit anyway. Waiting tries the hold again from the
 * window's poll. HoldRelease gives up both the hold and its list entry when its scope ends.
 */
#include "app/record_hold.h"

#include <ctime>
#include <string>
#include <vector>

#include "app/info_window.h"
#include "app/other_operators.h"
#include "files/record_ops.h"
#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/keys.h"

namespace guild::app {
namespace {

constexpr int kPollMs = 1000;
// Made-up answers of the wait window's poll.
constexpr int kReleased = key::kRefresh;
constexpr int kTimedOut = key::kRefresh - 1;

bool is(int answer, char letter) {
  return answer == letter || answer == letter + ('a' - 'A');
}

void show_read_only(std::span<const FormField> fields) {
  std::vector<InfoLine> lines;
  for (const FormField& f : fields) {
    const Value value = load(*f.variable);
    std::string text = f.picture != nullptr ? format_value(*f.picture, value) : clip(value.text);
    // Line breaks become blanks so that each field, a memo included, stays on one line of the
    // window.
    for (char& c : text) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    std::string label(f.label);
    // Pads or cuts the label to 16 positions so the values line up: "MIDDLE INITIAL" has 14 and
    // gets two blanks.
    label.resize(16, ' ');
    lines.push_back({label + text});
  }
  lines.push_back({});
  lines.push_back({"Press any key"});
  show_info_window({.title = " READ ONLY ", .lines = lines});
}

// Waits, a try each second, for the holder to let go. True once the hold is this operator's.
bool wait_for_release(files::FileDecl& file, std::uint32_t record) {
  const long long started = keyboard::clock_ms();
  long long last_try = started;
  const InfoLine lines[] = {{"WAITING FOR THE RECORD"}, {}, {"Esc: go back"}};
  const int answers[] = {key::kEsc, kReleased, kTimedOut};
  const int answer =
      show_info_window({.title = " " + error_text_of(kRecordHeld) + " ",
                        .lines = lines,
                        .answers = answers,
                        .poll = [&]() -> int {
                          // Returning 0 keeps the window waiting. The hold is tried before the
                          // time limit is tested, so a record let go at the last moment is still
                          // won.
                          const long long now = keyboard::clock_ms();
                          if (now - last_try < kPollMs) return 0;
                          last_try = now;
                          if (files::hold_record(file, record) == 0) return kReleased;
                          return now - started >= kHoldWaitSeconds * 1000LL ? kTimedOut : 0;
                        }});
  // take_hold reads this code after a false return and then shows the "STILL HELD" window.
  if (answer == kTimedOut) set_error_code(kRecordHeld);
  return answer == kReleased;
}

}  // namespace

HoldChoice take_hold(files::FileDecl& file, std::uint32_t record,
                     std::span<const FormField> fields) {
  // With the file not shared there is nobody to hold against, so editing starts without a hold.
  if (!files::shared_open(file)) return HoldChoice::kEdit;
  if (files::hold_record(file, record) == 0) {
    files::operator_list().set_hold(file.label, record);
    return HoldChoice::kEdit;
  }
  const std::optional<files::Operator> holder = holder_of(file, record);
  // A reason can come only from a holder that was found, which is why the lines below may use
  // holder whenever reason is not empty.
  const std::string reason = holder ? override_reason(*holder, std::time(nullptr)) : std::string();
  std::vector<InfoLine> lines;
  if (holder) lines.push_back({held_by_line(*holder)});
  if (!reason.empty()) lines.push_back({holder->entry.name + " IS " + reason});
  lines.push_back({});
  std::string choices = "R: look at it read-only   W: wait   Esc: go back";
  if (!reason.empty()) choices += "   E: edit anyway";
  lines.push_back({choices});
  std::vector<int> answers = {'R', 'r', 'W', 'w', key::kEsc};
  // E is accepted only when the window also offers it, so a holder who is active cannot be
  // overridden.
  if (!reason.empty()) answers.insert(answers.end(), {'E', 'e'});
  for (;;) {
    const int answer = show_info_window(
        {.title = " " + error_text_of(kRecordHeld) + " ", .lines = lines, .answers = answers});
    if (is(answer, 'R')) {
      show_read_only(fields);
      return HoldChoice::kReadOnly;
    }
    // Editing anyway takes no hold and enters none in the list; the record stays with its holder.
    if (is(answer, 'E')) return HoldChoice::kEdit;
    // Of the accepted answers only Esc is left besides W here.
    if (!is(answer, 'W')) return HoldChoice::kBack;
    if (wait_for_release(file, record)) {
      // The holder may have saved: the form starts from the record as it is now.
      files::get(file, static_cast<std::int32_t>(record));
      if (error_code() != kOk) return HoldChoice::kBack;
      files::operator_list().set_hold(file.label, record);
      return HoldChoice::kEdit;
    }
    if (error_code() == kRecordHeld) {
      const InfoLine still[] = {
          {"STILL HELD AFTER " + std::to_string(kHoldWaitSeconds / 60) + " MINUTES"},
          {},
          {"Press any key"}};
      show_info_window({.title = " " + error_text_of(kRecordHeld) + " ", .lines = still});
      return HoldChoice::kBack;
    }
  }
}

HoldRelease::~HoldRelease() {
  // The hold goes first and the list entry after it, so the list does not show the record as free
  // while it is still held.
  if (!files::shared_open(file_)) return;
  files::release_hold(file_);
  files::operator_list().clear_hold();
}

}  // namespace guild::app
