// The variables every procedure of the roster shares besides the file records.
#pragma once

#include <cstdint>

#include "runtime/values.h"

namespace guild::app {

// Action codes passed between a list and the form or pick list it calls.
enum Action : std::int16_t {
  kActionDone = 0,
  kActionAdd = 1,
  kActionChange = 2,
  kActionDelete = 3,
  kActionPick = 4,
};

// Storage, in declaration order: ACTION (SHORT), then one 34-byte group of MESSAGE
// (STRING(30)), PAGE_COUNT and LINE_COUNT (DECIMAL(3,0), two bytes each).
struct GlobalData {
  std::uint8_t action[2];
  std::uint8_t message[30];
  std::uint8_t page_count[2];
  std::uint8_t line_count[2];
};
GlobalData& globals();

Var ACTION();
Var MESSAGE();
Var PAGE_COUNT();
Var LINE_COUNT();

// ACTION as a number, and set.
int action();
void set_action(int value);

}  // namespace guild::app
