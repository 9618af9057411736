// What the screens say about the other operators of a shared folder: who deleted a record,
// who holds one and since when, how many are in, and whether a holder may be overridden.
// Everything comes from the operator list and the table's delete ring; alone, or with the
// folder not shared, there is no one to name.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "files/declaration.h"
#include "files/operator_list.h"
#include "files/shared_access.h"
#include "runtime/error.h"

namespace guild::app {

// Minutes a holder may sit idle in a form before another operator may edit anyway.
constexpr int kHoldIdleMinutes = 15;

// This run has joined a shared folder's operator list.
bool folder_shared();

// "10:47": the local time of day, hours and minutes.
std::string clock_text(std::time_t when);

// The name of the operator who deleted `record` after the form's image was read;
// "ANOTHER OPERATOR" when the delete ring no longer knows.
std::string deleted_by(files::FileDecl& file, std::uint32_t record,
                       const files::RecordImage& since);

// The operator holding `record` of `file`, when the list shows one.
std::optional<files::Operator> holder_of(const files::FileDecl& file, std::uint32_t record);
// "BY MARY (pts/3) SINCE 10:42".
std::string held_by_line(const files::Operator& holder);
// Why the hold may be overridden ("SUSPENDED", "NOT RESPONDING", "IDLE 17 MINUTES"), or ""
// when it may not.
std::string override_reason(const files::Operator& holder, std::time_t now);

// What this operator is doing, in its slot of the list ("BROWSE BY NAME", "FORM GUILD #17")
// while the object lives; the activity before comes back after it.
class Activity {
 public:
  explicit Activity(std::string text);
  ~Activity();
  Activity(const Activity&) = delete;
  Activity& operator=(const Activity&) = delete;

 private:
  std::string saved_;
};

// "3 OPERATORS" (or "1 OPERATOR", jobs counted) in a shared folder, "" otherwise.
std::string operator_count_text();

}  // namespace guild::app
