// RPT_GUILD: the roster of one organization on the printer: a heading with its name and the
// column titles, then last name, first name, home and work telephone of each member whose
// club is the name in GLD:CLUB, fourteen to a page, no form feeds. Ctrl-Esc stops it. The
// name is in GLD:CLUB again when it returns, so the prompt that called it shows it.
#include <cstdint>
#include <string>

#include "app/file_declarations.h"
#include "app/listing_report.h"
#include "app/member_reading.h"
#include "app/pictures.h"
#include "runtime/procedures.h"
#include "runtime/program_stop.h"
#include "runtime/values.h"

namespace guild::proc {
namespace {

using namespace report;

struct Roster {
  Roster()
      : start({blanks(22), str("ROSTER FOR"), blanks(1), field(&app::listing_fields().club, 25), LF,
               LF, CR,
               str("LAST NAME:             FIRST NAME:             HOME PHONE:     WORK PHONE:"),
               CR, LF, CR}) {
    const app::ListingFields& f = app::listing_fields();
    roster.line_counter = &f.line_count;
    roster.page_counter = &f.page_count;
    roster.body_lines = 59;
    roster.title = "Club roster";
    header = make_section(&roster, {CR});
    footer = make_section(&roster, {CR});
    detail =
        make_section(&roster, {LF, CR, field(&f.last, 20), blanks(3), field(&f.first, 20),
                               blanks(4), formatted(&f.homephon, &pictures::kTelephone), blanks(3),
                               formatted(&f.workphon, &pictures::kTelephone), CR, LF, LF, LF, CR});
    closing = make_section(&roster, {CR});
    roster.header = &header;
    roster.footer = &footer;
  }
  Roster(const Roster&) = delete;
  Roster& operator=(const Roster&) = delete;

  app::StartReport start;
  Report roster;
  Section header, footer, detail, closing;
};

Roster& roster() {
  static Roster r;
  return r;
}

}  // namespace

void RPT_GUILD() {
  Roster& r = roster();
  app::start_club_members();
  r.start.print_once();
  bool more = app::next_club_member();
  open_report(r.roster);
  while (more) {
    print(r.detail);
    check_break();
    if (stop_key_pressed()) {
      close_report(r.roster);
      return;
    }
    more = app::next_club_member();
  }
  print(r.closing);
  stop_key_pressed();
  close_report(r.roster);
}
GUILD_PROCEDURE("GUILD18", RPT_GUILD);

}  // namespace guild::proc
