// RPT_POSITION: every member on the printer in the order of the office held, with name and
// home telephone, seventeen to a page under a rule of dashes. Ctrl-Esc stops it.
#include <string>

#include "app/file_declarations.h"
#include "app/listing_report.h"
#include "app/pictures.h"
#include "runtime/procedures.h"

namespace guild::proc {
namespace {

using namespace report;

// The rule under each member.
const std::string kRule(81, '-');

app::MemberListing& listing() {
  const app::ListingFields& f = app::listing_fields();
  static app::MemberListing l(
      "Members by office held", app::kGldByPosition,
      {LF, CR, blanks(27), str("Print BY OFFICE HELD"), LF, LF, CR, blanks(7),
       str("OFFICE HELD:      LAST NAME, FIRST, MIDDLE INTL   HOMEPHON"), CR, LF, LF, CR},
      {blanks(5), field(&f.position, 15), blanks(5), field(&f.last, 20), blanks(2),
       str(app::kFirstInitial, 1), blanks(1), str(","), blanks(2), field(&f.m, 1), blanks(3),
       formatted(&f.homephon, &pictures::kTelephone), LF, LF, CR, str(kRule), CR, LF, CR});
  return l;
}

}  // namespace

void RPT_POSITION() {
  app::print_member_listing(listing());
}
GUILD_PROCEDURE("GUILD06", RPT_POSITION);

}  // namespace guild::proc
