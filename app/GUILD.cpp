// GUILD: the main program. Gives the screens the help windows of the roster's keys (and, in a
// shared folder, the window of who is in), blanks
// the screen in light grey on black, opens every file (with the colour override in force so
// the progress line uses it), then runs the main menu; its return ends the program normally.
#include "app/roster_keys.h"
#include "app/who_window.h"
#include "runtime/procedures.h"
#include "screen/screen.h"

namespace guild::proc {

void GUILD() {
  app::install_key_help();
  screen::set_colour(7, 0);
  screen::blank();
  call_procedure("G_OPENFILES");
  app::install_who_key();
  screen::reset_colour();
  call_procedure("INFO_MENU");
}
GUILD_PROCEDURE("GUILD", GUILD);

}  // namespace guild::proc
