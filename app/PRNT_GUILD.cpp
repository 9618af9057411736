// PRNT_GUILD: mailing labels for the members of one club or organization, the one whose name
// is in the member record's club field. The members come in the order of the club key,
// starting at that name and ending at the first member of another organization; the name is
// back in the club field on return, so the prompt that called shows it again.
//
// The members are read by app/member_reading.h, which reads a blank name in record order.
#include "app/file_declarations.h"
#include "app/label_report.h"
#include "app/member_reading.h"
#include "runtime/procedures.h"

namespace guild::proc {
namespace {

app::LabelReports& reports() {
  static app::LabelReports r("Mailing labels of a club", 3);
  return r;
}

}  // namespace

void PRNT_GUILD() {
  reports().run(&app::start_club_members, &app::next_club_member);
}
GUILD_PROCEDURE("GUILD24", PRNT_GUILD);

}  // namespace guild::proc
