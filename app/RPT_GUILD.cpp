// RPT_GUILD: the roster of one organization on the printer: a heading with its name and the
// column titles, then last name, first name, home and work telephone of each member whose
// club is the name in GLD:CLUB, fourteen to a page, no form feeds. Ctrl-Esc stops it. The
// name is in GLD:CLUB again when it returns, so the prompt that called it shows it.
#include <cstdint>
#include <string>

#include "app/file_declarations.h"
#include "app/listing_report.h"
#include "files/record_ops.h"
#include "runtime/error.h"
#include "runtime/procedures.h"
#include "runtime/values.h"
#include "screen/pictures_app.h"

namespace guild::proc {
namespace {

using namespace report;

// The organization the roster is for.
std::uint8_t g_saved_club[25];
const Var kSavedClub = Var::string(g_saved_club, 25);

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

// The next member of the organization; at the end of the file or at the first member of
// another organization, false with the organization's name put back into GLD:CLUB.
bool next_of_club() {
  if (!app::read_next_member()) return false;
  if (compare(load(app::listing_fields().club), load(kSavedClub)) != 0) {
    assign(app::listing_fields().club, kSavedClub);
    return false;
  }
  return true;
}

// Members without a club have no entry in the club key, so for a blank name the member file
// is read in record order and every member whose club is blank is listed.
bool next_without_club() {
  for (;;) {
    if (files::eof(app::GUILD()) != 0) return false;
    files::next(app::GUILD());
    if (error_code() != 0) return false;
    if (clip(load(app::GLD_CLUB()).text).empty()) return true;
  }
}

}  // namespace

void RPT_GUILD() {
  Roster& r = roster();
  const Var club = app::GLD_CLUB();
  assign(kSavedClub, club);
  app::clear_guild_record();
  assign(club, kSavedClub);
  r.start.print_once();
  const bool clubless = clip(load(kSavedClub).text).empty();
  bool (*next)() = clubless ? &next_without_club : &next_of_club;
  if (clubless) {
    files::set(app::GUILD());
  } else {
    const files::Key by_club = files::key_of(app::GUILD(), app::kGldByClub);
    files::set(by_club, by_club);
  }
  bool more = next();
  open_report(r.roster);
  while (more) {
    print(r.detail);
    if (stop_key_pressed()) {
      close_report(r.roster);
      return;
    }
    more = next();
  }
  print(r.closing);
  stop_key_pressed();
  close_report(r.roster);
}
GUILD_PROCEDURE("GUILD18", RPT_GUILD);

}  // namespace guild::proc
