// NAME_LABEL: a mailing label for every member, in name order (last name, first name,
// middle initial). Ctrl-Esc between labels stops the printing.
#include "app/file_declarations.h"
#include "app/label_report.h"
#include "app/member_reading.h"
#include "files/record_ops.h"
#include "runtime/procedures.h"

namespace guild::proc {
namespace {

// City, three blanks, state at column 24, two blanks, ZIP code at column 28.
app::LabelReports& reports() {
  static app::LabelReports r("Mailing labels by name", 3);
  return r;
}

}  // namespace

void NAME_LABEL() {
  app::clear_guild_record();
  reports().run([] { files::set(files::key_of(app::GUILD(), app::kGldByName)); },
                app::read_next_member);
}
GUILD_PROCEDURE("GUILD14", NAME_LABEL);

}  // namespace guild::proc
