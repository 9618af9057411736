// RPT_BIRTHDAY: every member on the printer in birthday order (month and day), with name and
// home telephone, thirteen to a page under a rule of stars. Ctrl-Esc stops it.
#include <string>

#include "app/file_declarations.h"
#include "app/listing_report.h"
#include "app/pictures.h"
#include "runtime/procedures.h"

namespace guild::proc {
namespace {

using namespace report;

// The rule under each member.
const std::string kRule(81, '*');

app::MemberListing& listing() {
  const app::ListingFields& f = app::listing_fields();
  static app::MemberListing l(
      "Members by birthday", app::kGldByBirth,
      {LF, CR, blanks(28), str("Print BY BIRTHDAY"), LF, LF, CR, blanks(8),
       str("BIRTHDAY   LAST NAME, FIRST MIDDLE INTL  HOMEPHONE"), CR, LF, LF, CR},
      {blanks(8), formatted(&f.birth, &pictures::kFourDigits),
       blanks(7), field(&f.last, 20),
       blanks(2), str(app::kFirstInitial, 1),
       blanks(1), str(","),
       blanks(2), field(&f.m, 1),
       blanks(3), formatted(&f.homephon, &pictures::kTelephone),
       LF,        LF,
       CR,        str(kRule),
       CR,        LF,
       LF,        CR});
  return l;
}

}  // namespace

void RPT_BIRTHDAY() {
  app::print_member_listing(listing());
}
GUILD_PROCEDURE("GUILD08", RPT_BIRTHDAY);

}  // namespace guild::proc
