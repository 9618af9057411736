// PRNT_GUILD: mailing labels for the members of one club or organization, the one whose name
// is in the member record's club field. The members come in the order of the club key,
// starting at that name and ending at the first member of another organization; the name is
// back in the club field on return, so the prompt that called shows it again.
//
// Members without a club have no entry in the club key: for a blank name the member file is
// read in record order instead and every member whose club is blank gets a label.
#include <cstdint>
#include <string>

#include "app/file_declarations.h"
#include "app/label_report.h"
#include "files/record_ops.h"
#include "runtime/error.h"
#include "runtime/procedures.h"
#include "runtime/values.h"

namespace guild::proc {
namespace {

app::LabelReports& reports() {
  static app::LabelReports r(3);
  return r;
}

// The organization printed, STRING(25).
std::uint8_t g_saved_club[25];
const Var kSavedClub = Var::string(g_saved_club, 25);

bool next_member_of_club() {
  if (!app::next_member_in_key_order()) return false;
  if (compare(load(app::GLD_CLUB()), load(kSavedClub)) != 0) {
    assign(app::GLD_CLUB(), kSavedClub);
    return false;
  }
  return true;
}

bool clubless() {
  return clip(load(kSavedClub).text).empty();
}

// The next member whose club is blank, in record order.
bool next_member_without_club() {
  for (;;) {
    if (files::eof(app::GUILD()) != 0) return false;
    files::next(app::GUILD());
    if (error_code() != 0) return false;
    if (clip(load(app::GLD_CLUB()).text).empty()) return true;
  }
}

}  // namespace

void PRNT_GUILD() {
  assign(kSavedClub, app::GLD_CLUB());
  app::clear_guild_record();
  assign(app::GLD_CLUB(), kSavedClub);
  if (clubless()) {
    reports().run([] { files::set(app::GUILD()); }, next_member_without_club);
    assign(app::GLD_CLUB(), kSavedClub);
    return;
  }
  reports().run(
      [] {
        const files::Key by_club = files::key_of(app::GUILD(), app::kGldByClub);
        files::set(by_club, by_club);
      },
      next_member_of_club);
}
GUILD_PROCEDURE("GUILD24", PRNT_GUILD);

}  // namespace guild::proc
