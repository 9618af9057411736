// UPD_GUILD: the member form. Adds (ACTION 1), changes (2) or deletes (3) the member in the
// record buffer; the buffer is edited in place. The club is looked up in the organization
// file, and the pick list FIND_CLUB opens when it is not there. The telephone numbers and
// the birthday are checked on the way. The record is written on the save stop (field 17),
// reached after the memo, after the delete confirmation or by Ctrl-Enter from any field,
// through the record-form loop (app/record_form.h).
#include <string>
#include <string_view>

#include "app/file_declarations.h"
#include "app/global_data.h"
#include "app/member_form_checks.h"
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

// The variables the fields edit: views on the member record buffer.
const Var kClub = app::GLD_CLUB();
const Var kLast = app::GLD_LAST();
const Var kFirst = app::GLD_FIRST();
const Var kMiddle = app::GLD_M();
const Var kPosition = app::GLD_POSITION();
const Var kAddress = app::GLD_ADDRESS1();
const Var kCity = app::GLD_CITY();
const Var kState = app::GLD_STATE();
const Var kZip = app::GLD_ZIP();
const Var kHomePhone = app::GLD_HOMEPHON();
const Var kWorkPhone = app::GLD_WORKPHON();
const Var kHired = app::GLD_HIRED();
const Var kBirth = app::GLD_BIRTH();
const Var kSpouse = app::GLD_SPOUSE();
const Var kMemo = app::GLD_MEMO();

constexpr std::uint16_t kTextFlags = kHasText | kCompressed;
constexpr std::uint8_t kFormColour = 0x4F;
constexpr std::uint8_t kSelected = 0x70;

// Fields of the form.
enum FieldNumber : int {
  kFirstStop = 1,
  kClubField = 2,
  kHomePhoneField = 11,
  kWorkPhoneField = 12,
  kBirthField = 14,
  kSaveStop = 17,
  kDeletePrompt = 18,
};

const Element kElements[] = {
    // The double-line frame round the window: top row, the sides of rows 2-24, bottom row.
    ConstantText{kTextFlags, kFormColour, 1, 1, "\xC9\xFF\xCD\x30\xBB"sv},
    Repeat{0, 0, 23, 1, 1, 0, nullptr, 0, 0, 1},
    ConstantText{kTextFlags, kFormColour, 2, 1, "\xBA\xFF\x00\x30\xBA"sv},
    ConstantText{kTextFlags, kFormColour, 25, 1, "\xC8\xFF\xCD\x30\xBC"sv},
    ConstantText{kHasText, 0x40, 2, 20, "Update GUILD"sv},
    ConstantText{kHasText, 0x0F, 4, 5, " press any key & enter for CLUB listings:"sv},
    // The labels, in the colour beneath.
    ConstantText{kHasText | kFromBeneath, 0, 5, 4, "CLUB\\ORGZTN:"sv},
    ConstantText{kHasText | kFromBeneath, 0, 6, 5, "LAST NAME"sv},
    ConstantText{kHasText | kFromBeneath, 0, 6, 15, ":"sv},
    ConstantText{kHasText | kFromBeneath, 0, 7, 5, "FIRST NAME:"sv},
    ConstantText{kHasText | kFromBeneath, 0, 8, 5, "MIDDLE INITIAL:"sv},
    ConstantText{kHasText | kFromBeneath, 0, 9, 5, "OFFICE HELD:"sv},
    ConstantText{kHasText | kFromBeneath, 0, 10, 5, "STREET"sv},
    ConstantText{kHasText | kFromBeneath, 0, 10, 15, ":"sv},
    ConstantText{kHasText | kFromBeneath, 0, 11, 5, "CITY"sv},
    ConstantText{kHasText | kFromBeneath, 0, 11, 15, ":"sv},
    ConstantText{kHasText | kFromBeneath, 0, 12, 5, "STATE"sv},
    ConstantText{kHasText | kFromBeneath, 0, 12, 15, ":"sv},
    ConstantText{kHasText | kFromBeneath, 0, 13, 5, "ZIP_CODE  :"sv},
    ConstantText{kHasText | kFromBeneath, 0, 14, 3, "  HOMEPHON "sv},
    ConstantText{kHasText | kFromBeneath, 0, 14, 15, ":"sv},
    ConstantText{kHasText | kFromBeneath, 0, 15, 3, "  WORKPHON "sv},
    ConstantText{kHasText | kFromBeneath, 0, 15, 15, ":"sv},
    ConstantText{kHasText | kFromBeneath, 0, 16, 5, "DATE JOINED:"sv},
    ConstantText{kHasText | kFromBeneath, 0, 17, 3, "  BIRTHDA"sv},
    ConstantText{kHasText | kFromBeneath, 0, 17, 12, "Y"sv},
    ConstantText{kHasText | kFromBeneath, 0, 17, 15, ":"sv},
    ConstantText{kHasText | kFromBeneath, 0, 18, 5, "SPOUSE   "sv},
    ConstantText{kHasText | kFromBeneath, 0, 18, 15, ":"sv},
    ConstantText{kHasText | kFromBeneath, 0, 19, 5, "MEMO:"sv},
    // The parentheses round the first initial.
    ConstantText{kHasText | kFromBeneath, 0, 7, 40, "("sv},
    ConstantText{kHasText | kFromBeneath, 0, 7, 42, ")"sv},
    // The key help strip, columns 30-47 of rows 12-17.
    ConstantText{kHasText, 0x0F, 12, 30, "     PRESS:       "sv},
    ConstantText{kHasText, 0x0F, 13, 30, "   Enter          "sv},
    ConstantText{kHasText, 0x0F, 14, 30, "  (for Next Field)"sv},
    ConstantText{kHasText, 0x0F, 15, 30, "   Control-Enter  "sv},
    ConstantText{kHasText, 0x0F, 16, 30, "  (to Save Screen)"sv},
    ConstantText{kHasText, 0x0F, 17, 30, "                  "sv},
    // The message line and the first initial.
    ScreenString{0, kFormColour, 3, 10, 30},
    FormattedValue{0, kFormColour, 7, 41, &pictures::kText1},
    // Field 1: the stop before the first editable field.
    EntryField{kFromBeneath, 0, 7, 42},
    // Fields 2-16: the member's fields.
    EntryField{kOverwrite | kTrimLeading, kFormColour, 5, 17, kSelected, nullptr,
               &pictures::kText25, nullptr, &kClub},
    EntryField{0, kFormColour, 6, 17, kSelected, nullptr, &pictures::kText20, nullptr, &kLast},
    EntryField{0, kFormColour, 7, 17, kSelected, nullptr, &pictures::kText20, nullptr, &kFirst},
    EntryField{0, kFormColour, 8, 21, kSelected, nullptr, &pictures::kText1, nullptr, &kMiddle},
    EntryField{kOverwrite | kTrimLeading, kFormColour, 9, 18, kSelected, nullptr,
               &pictures::kText15, nullptr, &kPosition},
    EntryField{kTrimLeading, kFormColour, 10, 17, kSelected, nullptr, &pictures::kText20, nullptr,
               &kAddress},
    EntryField{kTrimLeading, kFormColour, 11, 17, kSelected, nullptr, &pictures::kText20, nullptr,
               &kCity},
    EntryField{kTrimLeading, kFormColour, 12, 17, kSelected, nullptr, &pictures::kText2, nullptr,
               &kState},
    EntryField{0, kFormColour, 13, 17, kSelected, nullptr, &pictures::kText10, nullptr, &kZip},
    EntryField{kInsert, kFormColour, 14, 17, kSelected, nullptr, &pictures::kTelephone, nullptr,
               &kHomePhone},
    EntryField{kInsert, kFormColour, 15, 17, kSelected, nullptr, &pictures::kTelephone, nullptr,
               &kWorkPhone},
    EntryField{0, kFormColour, 16, 18, kSelected, nullptr, &pictures::kDate, nullptr, &kHired},
    EntryField{kInsert, kFormColour, 17, 17, kSelected, nullptr, &pictures::kFourDigits, nullptr,
               &kBirth},
    EntryField{0, kFormColour, 18, 17, kSelected, nullptr, &pictures::kText15, nullptr, &kSpouse},
    TextField{kOverwrite | kWordWrap, kFormColour, 19, 11, kSelected, nullptr, nullptr, nullptr,
              &kMemo, 6, 35},
    // Field 17: the save stop; field 18: the delete confirmation.
    EntryField{kFromBeneath, 0, 19, 46},
    PausePrompt{kFromBeneath, 0, 19, 46, 0, nullptr, nullptr, nullptr, ""sv},
};
constexpr int kMessageElement = 38;
constexpr int kInitialElement = 39;

const Screen kScreen{0x0040,  kFormColour, 25,
                     50,      nullptr,     nullptr,
                     nullptr, 0xFF,        std::span<const Element>(kElements)};

// Keeps the first initial equal to the first letter of the first name.
void refresh_initial() {
  const Value initial = Value::of_text(sub(load(kFirst).text, 1, 1));
  set_screen_value(&kElements[kInitialElement], initial);
  assign(app::GLD_FIRST_INTL(), initial);
}

// The club must be one of the organizations; otherwise the operator picks one from the list,
// which opens at the name looked for. Nothing picked: back into the club field.
void check_club() {
  if (clip(load(kClub).text).empty()) return;
  assign(app::ORG_ORGANIZATION(), kClub);
  files::get(app::ORGANZTN(), files::key_of(app::ORGANZTN(), app::kOrgByOrganztn));
  if (error_code() == 0) return;
  const int saved_action = app::action();
  app::set_action(app::kActionPick);
  call_procedure("FIND_CLUB");
  if (app::action() != app::kActionDone) {
    select_field(kClubField);
  } else {
    assign(kClub, app::ORG_ORGANIZATION());
    display_fields(kClubField);
  }
  app::set_action(saved_action);
}

// A refused value sounds the bell and the operator is put back into its field.
void check_value(bool (*acceptable)(const Value&), const Var& variable, int field) {
  if (acceptable(load(variable))) return;
  keyboard::bell();
  select_field(field);
}

// The member's own checks of a completed field.
void check_field(int field) {
  switch (field) {
    case kClubField:
      check_club();
      break;
    case kHomePhoneField:
      check_value(app::telephone_acceptable, kHomePhone, kHomePhoneField);
      break;
    case kWorkPhoneField:
      check_value(app::telephone_acceptable, kWorkPhone, kWorkPhoneField);
      break;
    case kBirthField:
      check_value(app::birthday_acceptable, kBirth, kBirthField);
      break;
    default:
      break;
  }
}

}  // namespace

void UPD_GUILD() {
  app::run_record_form(app::RecordForm{.screen = kScreen,
                                       .file = app::GUILD(),
                                       .message = kElements[kMessageElement],
                                       .first_stop = kFirstStop,
                                       .back_field = kClubField,
                                       .save_stop = kSaveStop,
                                       .delete_prompt = kDeletePrompt,
                                       .refresh = &refresh_initial,
                                       .check = &check_field});
}
GUILD_PROCEDURE("GUILD03", UPD_GUILD);

}  // namespace guild::proc
