// What the screens say about the other operators of a shared folder: who deleted a record,
// who holds one and since when, how many are in, and whether a holder may be overridden.
// Everything comes from the operator list and the table's delete ring; alone, or with the
// folder not shared, there is no one to name.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "app/shared_stubs.h"
#include "files/declaration.h"

namespace guild::app {

// Minutes a holder may sit idle in a form before another operator may edit anyway.
constexpr int kHoldIdleMinutes = 15;

// "10:47": the local time of day, hours and minutes.
std::string clock_text(std::time_t when);

// The name of the operator who deleted `record` after the form's image was read;
// "ANOTHER OPERATOR" when the delete ring no longer knows.
std::string deleted_by(files::FileDecl& file, std::uint32_t record,
                       const files::RecordImage& since);

// The operator holding `record` of `file`, when the list shows one.
std::optional<files::OperatorEntry> holder_of(const files::FileDecl& file, std::uint32_t record);
// "BY MARY (pts/3) SINCE 10:42".
std::string held_by_line(const files::OperatorEntry& holder);
// Why the hold may be overridden ("SUSPENDED", "NOT RESPONDING", "IDLE 17 MINUTES"), or ""
// when it may not.
std::string override_reason(const files::OperatorEntry& holder, std::time_t now);

// The operators in the folder (jobs included); 0 when it is not shared.
int operators_in();
// "3 OPERATORS" (or "1 OPERATOR") in a shared folder, "" otherwise.
std::string operator_count_text();

}  // namespace guild::app
