// AREA_LABELS: a mailing label for every member, in ZIP-code order. Ctrl-Esc between labels
// stops the printing.
#include "app/file_declarations.h"
#include "app/label_report.h"
#include "app/member_reading.h"
#include "files/record_ops.h"
#include "runtime/procedures.h"

namespace guild::proc {
namespace {

// City, two blanks, state at column 23, two blanks, ZIP code at column 27.
app::LabelReports& reports() {
  static app::LabelReports r("Mailing labels by ZIP code", 2);
  return r;
}

}  // namespace

void AREA_LABELS() {
  app::clear_guild_record();
  reports().run([] { files::set(files::key_of(app::GUILD(), app::kGldZipKey)); },
                app::read_next_member);
}
GUILD_PROCEDURE("GUILD15", AREA_LABELS);

}  // namespace guild::proc
