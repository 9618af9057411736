// RPT_NAME: every member on the printer in name order (last name, first name, middle
// initial), ten to a page, with the page number in the footer. Ctrl-Esc stops it.
#include "app/file_declarations.h"
#include "app/listing_report.h"
#include "runtime/procedures.h"

namespace guild::proc {
namespace {

using namespace report;

app::MemberListing& listing() {
  const app::ListingFields& f = app::listing_fields();
  static app::MemberListing l(
      "Members by name", app::kGldByName,
      {LF, CR, blanks(17), str("Print BY NAME/OFFICE HELD"), LF, LF, CR, blanks(7),
       str("LAST NAME, FIRST, MIDDLE INTL  OFFICE HELD"), CR, LF, LF, LF, CR},
      {LF, CR, blanks(6), field(&f.last, 20), blanks(1), str(app::kFirstInitial, 1), blanks(1),
       str(","), blanks(2), field(&f.m, 1), blanks(3), field(&f.position, 15), CR, LF, LF, LF, LF,
       CR});
  return l;
}

}  // namespace

void RPT_NAME() {
  app::print_member_listing(listing());
}
GUILD_PROCEDURE("GUILD05", RPT_NAME);

}  // namespace guild::proc
