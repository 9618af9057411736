// UPD_CHANGE: the small form that adds (ACTION 1), changes (2) or deletes (3) the
// organization in the record buffer through the record-form loop (app/record_form.h). A name
// that another organization has already is refused before the write.
#include <cstdint>
#include <string_view>

#include "app/file_declarations.h"
#include "app/global_data.h"
#include "app/pictures.h"
#include "app/record_fields.h"
#include "app/record_form.h"
#include "files/record_ops.h"
#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/procedures.h"
#include "runtime/values.h"
#include "screen/entry.h"
#include "screen/screen.h"

namespace guild::proc {
namespace {

using namespace std::string_view_literals;
using namespace screen;

const Var kOrganization = app::ORG_ORGANIZATION();

constexpr std::uint16_t kTextFlags = kHasText | kCompressed;

constexpr Element kElements[] = {
    // The double-line frame; zero bytes leave the inside alone.
    ConstantText{
        .flags = kTextFlags, .colour = 0x40, .row = 1, .col = 1, .text = "\xC9\xFF\xCD\x23\xBB"sv},
    Repeat{.rows = 4, .elements = 1},
    ConstantText{
        .flags = kTextFlags, .colour = 0x40, .row = 2, .col = 1, .text = "\xBA\xFF\x00\x23\xBA"sv},
    ConstantText{
        .flags = kTextFlags, .colour = 0x40, .row = 6, .col = 1, .text = "\xC8\xFF\xCD\x23\xBC"sv},
    // The message line.
    ScreenString{.flags = kFromBeneath, .row = 2, .col = 5, .length = 30},
    ConstantText{.flags = kHasText | kFromBeneath, .row = 4, .col = 4, .text = "CLUB :"sv},
    // Field 1: a stop; field 2: the name; field 3: the write; field 4: the delete prompt.
    EntryField{.flags = kFromBeneath, .row = 2, .col = 35},
    EntryField{.flags = kFromBeneath | kOverwrite | kTrimLeading | kSelectReverse,
               .row = 4,
               .col = 11,
               .picture = &pictures::kText25,
               .variable = &kOrganization},
    EntryField{.flags = kFromBeneath, .row = 4, .col = 36},
    PausePrompt{.flags = kFromBeneath, .row = 4, .col = 36},
};
constexpr int kMessageElement = element_at<ScreenString>(kElements, 2, 5);

const Screen kScreen{.colour = 0x4F, .rows = 6, .cols = 37, .elements = kElements};

enum FieldNumber : int {
  kFirstStop = 1,
  kNameField = 2,
  kSaveStop = 3,
  kDeletePrompt = 4,
};

// A name that another organization has: refused before the write, back into the name.
void check_field(int field) {
  if (field != kNameField) return;
  if (files::duplicate(files::key_of(app::ORGANZTN(), app::kOrgByOrganztn)) == 0) return;
  assign(app::MESSAGE(), Value::of_text("CREATES DUPLICATE ENTRY"));
  select_field(kNameField);
  keyboard::bell();
}

}  // namespace

void UPD_CHANGE() {
  app::run_record_form(app::RecordForm{.screen = kScreen,
                                       .file = app::ORGANZTN(),
                                       .message = kElements[kMessageElement],
                                       .first_stop = kFirstStop,
                                       .back_field = kNameField,
                                       .save_stop = kSaveStop,
                                       .delete_prompt = kDeletePrompt,
                                       .check = &check_field,
                                       .fields = app::organization_fields(),
                                       .noun = "CLUB"});
}
GUILD_PROCEDURE("GUILD", UPD_CHANGE);

}  // namespace guild::proc
