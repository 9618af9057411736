// UPD_CHANGE: the small form that adds (ACTION 1), changes (2) or deletes (3) the
// organization in the record buffer through the record-form loop (app/record_form.h). A name
// that another organization has already is refused before the write.
#include <cstdint>
#include <string_view>

#include "app/file_declarations.h"
#include "app/global_data.h"
#include "app/pictures.h"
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

const Element kElements[] = {
    // The double-line frame; zero bytes leave the inside alone.
    ConstantText{kTextFlags, 0x40, 1, 1, "\xC9\xFF\xCD\x23\xBB"sv},
    Repeat{0, 0, 4, 1, 1, 0, nullptr, 0, 0, 1},
    ConstantText{kTextFlags, 0x40, 2, 1, "\xBA\xFF\x00\x23\xBA"sv},
    ConstantText{kTextFlags, 0x40, 6, 1, "\xC8\xFF\xCD\x23\xBC"sv},
    // The message line.
    ScreenString{kFromBeneath, 0, 2, 5, 30},
    ConstantText{kHasText | kFromBeneath, 0, 4, 4, "CLUB :"sv},
    // Field 1: a stop; field 2: the name; field 3: the write; field 4: the delete prompt.
    EntryField{kFromBeneath, 0, 2, 35},
    EntryField{kFromBeneath | kOverwrite | kTrimLeading | kSelectReverse, 0, 4, 11, 0, nullptr,
               &pictures::kText25, nullptr, &kOrganization},
    EntryField{kFromBeneath, 0, 4, 36},
    PausePrompt{kFromBeneath, 0, 4, 36, 0, nullptr, nullptr, nullptr, ""sv},
};
constexpr int kMessageElement = 4;

const Screen kScreen{
    0, 0x4F, 6, 37, nullptr, nullptr, nullptr, 0xFF, std::span<const Element>(kElements)};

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
                                       .check = &check_field});
}
GUILD_PROCEDURE("GUILD", UPD_CHANGE);

}  // namespace guild::proc
