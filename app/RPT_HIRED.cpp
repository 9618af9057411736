// RPT_HIRED: the members with a joining date on the printer in date order, with name and
// home telephone, twenty-six to a page. Ctrl-Esc stops it.
#include "app/file_declarations.h"
#include "app/listing_report.h"
#include "app/pictures.h"
#include "runtime/procedures.h"

namespace guild::proc {
namespace {

using namespace report;

app::MemberListing& listing() {
  const app::ListingFields& f = app::listing_fields();
  static app::MemberListing l(
      "Members by date joined", app::kGldByHired,
      {LF, CR, blanks(27), str("Print BY DATE_JOINED"), LF, LF, CR, blanks(7),
       str("DATE_JOINED   LAST NAME, FIRST, MIDDLE INTL   HOMEPHON"), CR, LF, LF, CR},
      {blanks(7), formatted(&f.hired, &pictures::kDate), blanks(6), field(&f.last, 20), blanks(2),
       str(app::kFirstInitial, 1), blanks(1), str(","), blanks(1), field(&f.m, 1), blanks(4),
       formatted(&f.homephon, &pictures::kTelephone), CR, LF, LF, CR});
  return l;
}

}  // namespace

void RPT_HIRED() {
  app::print_member_listing(listing());
}
GUILD_PROCEDURE("GUILD07", RPT_HIRED);

}  // namespace guild::proc
