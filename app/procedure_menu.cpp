#include "app/procedure_menu.h"

#include "app/maintenance_park.h"
#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "runtime/procedures.h"
#include "screen/entry.h"
#include "screen/field_keys.h"
#include "screen/menu.h"

namespace guild::app {

using namespace screen;

void run_procedure_menu(const ProcedureMenu& menu) {
  open_screen(menu.screen);
  set_cursor();
  assign(menu.chosen, Value::of_text(""));
  const int quit_item = static_cast<int>(menu.procedures.size()) + 1;
  // In a shared folder a menu parks while maintenance needs everyone out.
  const screen::WaitPoll poll([&menu] {
    park_if_asked();
    if (menu.poll != nullptr) menu.poll();
    return 0;
  });
  for (;;) {
    if (menu.refresh != nullptr) menu.refresh();
    const screen::Turn turn = screen::accept_turn();
    if (turn.leave) return;
    if (turn.again) continue;
    const int last = turn.last;
    switch (turn.field) {
      case kMenuFirstStop:
        if (last == key::kEsc) return;
        break;
      case kMenuSecondStop:
        select_field(last == key::kEsc ? kMenuFirstStop : kMenuField);
        break;
      case kMenuField: {
        const int item = item_chosen();
        if (item == quit_item) return;
        if (item >= 1 && item < quit_item) {
          call_procedure(menu.procedures[static_cast<std::size_t>(item - 1)]);
          // Back on the menu itself whatever key the procedure ended with: the stops before
          // it would take its Esc or Ctrl-Esc as the operator leaving this menu too.
          select_field(kMenuField);
        }
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace guild::app
