// The loop of the roster's menus (the main menu, the reports and the labels menus): two stops
// before the menu field, the chosen item's procedure run over the menu, which then comes back
// on that item. The quit item, Esc and Ctrl-Esc return to the caller; Ctrl-Enter completes
// the fields again on the highlighted item, as Enter would.
#pragma once

#include <span>
#include <string_view>

#include "runtime/values.h"
#include "screen/screen.h"

namespace guild::app {

// The field numbers every menu screen of the roster has.
constexpr int kMenuFirstStop = 1;
constexpr int kMenuSecondStop = 2;
constexpr int kMenuField = 3;

struct ProcedureMenu {
  const screen::Screen& screen;
  const Var& chosen;  // the text of the item chosen last; blank when the menu opens
  // Item n runs procedures[n - 1]; the item after the last procedure is the quit item.
  std::span<const std::string_view> procedures;
  // Runs before each accept (the main menu's date); may be null.
  void (*refresh)() = nullptr;
  // Called while the menu waits for a key (the main menu's operator count in a shared
  // folder); may be null. Every menu parks for maintenance in a shared folder.
  void (*poll)() = nullptr;
};

void run_procedure_menu(const ProcedureMenu& menu);

}  // namespace guild::app
