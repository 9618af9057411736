/*
 * Installs the hooks of the screen, menu and table layers, in that order, through one call.
 */
#include "app/run_time_setup.h"

#include "runtime/picture.h"
#include "screen/menu.h"
#include "screen/screen.h"
#include "screen/scroll_table.h"

namespace guild::app {

void install_run_time_hooks() {
  screen::install_screen_hooks();
  screen::install_menu_hooks();
  screen::install_table_hooks();
}

}  // namespace guild::app
