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

// The variables the fields edit: views on the member record buffer.
const Var kClub = app::GLD_CLUB();
// kElements is constexpr and stores the addresses of these views, so they have to stay at
// namespace scope with static storage. A field typed on the form therefore lands in the member
// record before the write on the save stop; check_field works on what is already in the buffer.
const Var kLast = app::GLD_LAST();
const Var kFirst = app::GLD_FIRST();
const Var kMiddle = app::GLD_M();
const Var kPosition = app::GLD_POSITION();
const Var kAddress = app::GLD_ADDRESS1();
const Var kCity = app::GLD_CITY();
const Var kState = app::GLD_STATE();
const Var kZip = app::GLD_ZIP();
// The two telephone numbers share the picture kTelephone and the check telephone_acceptable; what
// differs is the variable and the field number that check_field hands to check_value.
const Var kHomePhone = app::GLD_HOMEPHON();
const Var kWorkPhone = app::GLD_WORKPHON();
const Var kHired = app::GLD_HIRED();
const Var kBirth = app::GLD_BIRTH();
const Var kSpouse = app::GLD_SPOUSE();
const Var kMemo = app::GLD_MEMO();

// In compressed text the byte FF starts a run: the next byte is the character and the one after it
// the count. The top row is C9, then CD 0x30 = 48 times, then BB, which makes 1 + 48 + 1 = 50
// cells, the width of kScreen. Another width means changing all three frame strings. The side
// string holds a zero byte, so the sv suffix is needed to keep what follows it.
constexpr std::uint16_t kTextFlags = kHasText | kCompressed;
constexpr std::uint8_t kFormColour = 0x4F;
constexpr std::uint8_t kSelected = 0x70;

// Fields of the form.
enum FieldNumber : int {
  // A field number is the position of an EntryField, TextField or PausePrompt in kElements,
  // counted from 1; labels and other elements do not count. Adding, removing or moving a field
  // shifts the numbers after it, and these constants must be changed with it, or the checks and
  // stops act on the wrong field.
  kFirstStop = 1,
  kClubField = 2,
  // Counted from the stop: club 2, last name 3, first name 4, middle initial 5, office 6, street
  // 7, city 8, state 9, zip 10, so the home telephone is 11. The fields that nothing refers to by
  // number have no constant here.
  kHomePhoneField = 11,
  kWorkPhoneField = 12,
  kBirthField = 14,
  kSaveStop = 17,
  // The prompt lies on the same cell as the save stop, row 19, column 46. The number alone tells
  // the two apart, so their order in kElements matters.
  kDeletePrompt = 18,
};

// The order of the entries counts in two ways: a Repeat applies to the entry right after it, and
// the fields are numbered in the order they stand here. The Repeat of 23 rows draws the side
// string from row 2 down to row 24, between the top row 1 and the bottom row 25.
constexpr Element kElements[] = {
    // The double-line frame round the window: top row, the sides of rows 2-24, bottom row.
    ConstantText{.flags = kTextFlags,
                 .colour = kFormColour,
                 .row = 1,
                 .col = 1,
                 .text = "\xC9\xFF\xCD\x30\xBB"sv},
    Repeat{.rows = 23, .elements = 1},
    ConstantText{.flags = kTextFlags,
                 .colour = kFormColour,
                 .row = 2,
                 .col = 1,
                 .text = "\xBA\xFF\x00\x30\xBA"sv},
    ConstantText{.flags = kTextFlags,
                 .colour = kFormColour,
                 .row = 25,
                 .col = 1,
                 .text = "\xC8\xFF\xCD\x30\xBC"sv},
    ConstantText{.flags = kHasText, .colour = 0x40, .row = 2, .col = 20, .text = "Update GUILD"sv},
    ConstantText{.flags = kHasText,
                 .colour = 0x0F,
                 .row = 4,
                 .col = 5,
                 .text = " press any key & enter for CLUB listings:"sv},
    // The labels, in the colour beneath.
    ConstantText{.flags = kHasText | kFromBeneath, .row = 5, .col = 4, .text = "CLUB\\ORGZTN:"sv},
    ConstantText{.flags = kHasText | kFromBeneath, .row = 6, .col = 5, .text = "LAST NAME"sv},
    ConstantText{.flags = kHasText | kFromBeneath, .row = 6, .col = 15, .text = ":"sv},
    ConstantText{.flags = kHasText | kFromBeneath, .row = 7, .col = 5, .text = "FIRST NAME:"sv},
    ConstantText{.flags = kHasText | kFromBeneath, .row = 8, .col = 5, .text = "MIDDLE INITIAL:"sv},
    ConstantText{.flags = kHasText | kFromBeneath, .row = 9, .col = 5, .text = "OFFICE HELD:"sv},
    ConstantText{.flags = kHasText | kFromBeneath, .row = 10, .col = 5, .text = "STREET"sv},
    ConstantText{.flags = kHasText | kFromBeneath, .row = 10, .col = 15, .text = ":"sv},
    ConstantText{.flags = kHasText | kFromBeneath, .row = 11, .col = 5, .text = "CITY"sv},
    ConstantText{.flags = kHasText | kFromBeneath, .row = 11, .col = 15, .text = ":"sv},
    ConstantText{.flags = kHasText | kFromBeneath, .row = 12, .col = 5, .text = "STATE"sv},
    ConstantText{.flags = kHasText | kFromBeneath, .row = 12, .col = 15, .text = ":"sv},
    ConstantText{.flags = kHasText | kFromBeneath, .row = 13, .col = 5, .text = "ZIP_CODE  :"sv},
    ConstantText{.flags = kHasText | kFromBeneath, .row = 14, .col = 3, .text = "  HOMEPHON "sv},
    ConstantText{.flags = kHasText | kFromBeneath, .row = 14, .col = 15, .text = ":"sv},
    ConstantText{.flags = kHasText | kFromBeneath, .row = 15, .col = 3, .text = "  WORKPHON "sv},
    ConstantText{.flags = kHasText | kFromBeneath, .row = 15, .col = 15, .text = ":"sv},
    ConstantText{.flags = kHasText | kFromBeneath, .row = 16, .col = 5, .text = "DATE JOINED:"sv},
    ConstantText{.flags = kHasText | kFromBeneath, .row = 17, .col = 3, .text = "  BIRTHDA"sv},
    ConstantText{.flags = kHasText | kFromBeneath, .row = 17, .col = 12, .text = "Y"sv},
    ConstantText{.flags = kHasText | kFromBeneath, .row = 17, .col = 15, .text = ":"sv},
    ConstantText{.flags = kHasText | kFromBeneath, .row = 18, .col = 5, .text = "SPOUSE   "sv},
    ConstantText{.flags = kHasText | kFromBeneath, .row = 18, .col = 15, .text = ":"sv},
    ConstantText{.flags = kHasText | kFromBeneath, .row = 19, .col = 5, .text = "MEMO:"sv},
    // The parentheses round the first initial.
    ConstantText{.flags = kHasText | kFromBeneath, .row = 7, .col = 40, .text = "("sv},
    ConstantText{.flags = kHasText | kFromBeneath, .row = 7, .col = 42, .text = ")"sv},
    // The key help strip, columns 30-47 of rows 12-17.
    ConstantText{
        .flags = kHasText, .colour = 0x0F, .row = 12, .col = 30, .text = "     PRESS:       "sv},
    ConstantText{
        .flags = kHasText, .colour = 0x0F, .row = 13, .col = 30, .text = "   Enter          "sv},
    ConstantText{
        .flags = kHasText, .colour = 0x0F, .row = 14, .col = 30, .text = "  (for Next Field)"sv},
    ConstantText{
        .flags = kHasText, .colour = 0x0F, .row = 15, .col = 30, .text = "   Control-Enter  "sv},
    ConstantText{
        .flags = kHasText, .colour = 0x0F, .row = 16, .col = 30, .text = "  (to Save Screen)"sv},
    ConstantText{
        .flags = kHasText, .colour = 0x0F, .row = 17, .col = 30, .text = "                  "sv},
    // The message line and the first initial.
    ScreenString{.colour = kFormColour, .row = 3, .col = 10, .length = 30},
    FormattedValue{.colour = kFormColour, .row = 7, .col = 41, .picture = &pictures::kText1},
    // Field 1: the stop before the first editable field.
    EntryField{.flags = kFromBeneath, .row = 7, .col = 42},
    // Fields 2-16: the member's fields.
    EntryField{.flags = kOverwrite | kTrimLeading,
               .colour = kFormColour,
               .row = 5,
               .col = 17,
               .select_colour = kSelected,
               .picture = &pictures::kText25,
               .variable = &kClub},
    EntryField{.colour = kFormColour,
               .row = 6,
               .col = 17,
               .select_colour = kSelected,
               .picture = &pictures::kText20,
               .variable = &kLast},
    EntryField{.colour = kFormColour,
               .row = 7,
               .col = 17,
               .select_colour = kSelected,
               .picture = &pictures::kText20,
               .variable = &kFirst},
    EntryField{.colour = kFormColour,
               .row = 8,
               .col = 21,
               .select_colour = kSelected,
               .picture = &pictures::kText1,
               .variable = &kMiddle},
    EntryField{.flags = kOverwrite | kTrimLeading,
               .colour = kFormColour,
               .row = 9,
               .col = 18,
               .select_colour = kSelected,
               .picture = &pictures::kText15,
               .variable = &kPosition},
    EntryField{.flags = kTrimLeading,
               .colour = kFormColour,
               .row = 10,
               .col = 17,
               .select_colour = kSelected,
               .picture = &pictures::kText20,
               .variable = &kAddress},
    EntryField{.flags = kTrimLeading,
               .colour = kFormColour,
               .row = 11,
               .col = 17,
               .select_colour = kSelected,
               .picture = &pictures::kText20,
               .variable = &kCity},
    EntryField{.flags = kTrimLeading,
               .colour = kFormColour,
               .row = 12,
               .col = 17,
               .select_colour = kSelected,
               .picture = &pictures::kText2,
               .variable = &kState},
    EntryField{.colour = kFormColour,
               .row = 13,
               .col = 17,
               .select_colour = kSelected,
               .picture = &pictures::kText10,
               .variable = &kZip},
    EntryField{.flags = kInsert,
               .colour = kFormColour,
               .row = 14,
               .col = 17,
               .select_colour = kSelected,
               .picture = &pictures::kTelephone,
               .variable = &kHomePhone},
    EntryField{.flags = kInsert,
               .colour = kFormColour,
               .row = 15,
               .col = 17,
               .select_colour = kSelected,
               .picture = &pictures::kTelephone,
               .variable = &kWorkPhone},
    EntryField{.colour = kFormColour,
               .row = 16,
               .col = 18,
               .select_colour = kSelected,
               .picture = &pictures::kDate,
               .variable = &kHired},
    EntryField{.flags = kInsert,
               .colour = kFormColour,
               .row = 17,
               .col = 17,
               .select_colour = kSelected,
               .picture = &pictures::kFourDigits,
               .variable = &kBirth},
    EntryField{.colour = kFormColour,
               .row = 18,
               .col = 17,
               .select_colour = kSelected,
               .picture = &pictures::kText15,
               .variable = &kSpouse},
    TextField{.flags = kOverwrite | kWordWrap,
              .colour = kFormColour,
              .row = 19,
              .col = 11,
              .select_colour = kSelected,
              .variable = &kMemo,
              .rows = 6,
              .cols = 35},
    // Field 17: the save stop; field 18: the delete confirmation.
    EntryField{.flags = kFromBeneath, .row = 19, .col = 46},
    PausePrompt{.flags = kFromBeneath, .row = 19, .col = 46},
};
// The element is found at compile time by its type, row and column, not by a fixed index, so
// labels can be added above it freely. If the message line moves from row 3, column 10, these
// arguments must move with it.
constexpr int kMessageElement = element_at<ScreenString>(kElements, 3, 10);
// Column 41 is the cell between the parentheses drawn at columns 40 and 42 of row 7. The three
// belong together when the layout changes.
constexpr int kInitialElement = element_at<FormattedValue>(kElements, 7, 41);

// The size must agree with the frame drawn in kElements: 25 rows, from the top string on row 1 to
// the bottom string on row 25, and 50 columns, the length of each expanded frame string.
const Screen kScreen{.colour = kFormColour, .rows = 25, .cols = 50, .elements = kElements};

// Keeps the first initial equal to the first letter of the first name.
void refresh_initial() {
  // Position 1, length 1 of the first name: "ALICE" gives "A". The same value goes to the screen
  // element and into the record, so what is shown and what is stored agree. The initial is not an
  // entry field; the operator changes it by changing the first name.
  const Value initial = Value::of_text(sub(load(kFirst).text, 1, 1));
  set_screen_value(&kElements[kInitialElement], initial);
  assign(app::GLD_FIRST_INTL(), initial);
}

// The club must be one of the organizations; otherwise the operator picks one from the list,
// which opens at the name looked for. Nothing picked: back into the club field.
void check_club() {
  // A blank club is accepted without a lookup, so a member can be saved without one and the pick
  // list does not open.
  if (clip(load(kClub).text).empty()) return;
  // The key is built from the organization record buffer, so the typed name has to be there before
  // key_of runs. This overwrites the organization name in that buffer, which is also where the
  // pick is read back from below.
  assign(app::ORG_ORGANIZATION(), kClub);
  files::get(app::ORGANZTN(), files::key_of(app::ORGANZTN(), app::kOrgByOrganztn));
  // The outcome of the get is read through error_code, so no other file operation may come between
  // the two. Zero means the club was found and the typed name stands; a nonzero code leads to the
  // pick list.
  if (error_code() == 0) return;
  // The form and FIND_CLUB share one action variable: it carries the request to pick and brings
  // back the answer. The form's own action, add, change or delete, is kept here meanwhile, because
  // the record form still depends on it after this check.
  const int saved_action = app::action();
  app::set_action(app::kActionPick);
  call_procedure("FIND_CLUB");
  // Without a completed pick the member's club keeps the text that was typed, and the operator
  // goes back to correct it.
  if (app::action() != app::kActionDone) {
    select_field(kClubField);
  } else {
    // The picked name comes back in the organization buffer. It is copied into the member record
    // first and the field drawn afterwards, since the display shows the variable and would
    // otherwise still show the name that was not found.
    assign(kClub, app::ORG_ORGANIZATION());
    display_fields(kClubField);
  }
  // Both outcomes of the pick come through here. An early return added above would leave the
  // pick's action in place of the form's.
  app::set_action(saved_action);
}

// A refused value sounds the bell and the operator is put back into its field.
void check_value(bool (*acceptable)(const Value&), const Var& variable, int field) {
  // The check is passed as a function, so telephone numbers and birthdays share the bell and the
  // way back. A refused value stays in the record buffer as typed, so the operator can correct it
  // instead of entering it again.
  if (acceptable(load(variable))) return;
  keyboard::bell();
  select_field(field);
}

// The member's own checks of a completed field.
void check_field(int field) {
  // The number is that of the field just completed. The fields without a case, such as the names,
  // the address and the memo, are accepted as typed. A new check needs a constant in FieldNumber
  // and a case here.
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
      // The field is edited through a four-digit picture, which shapes the typing; whether the
      // digits are an acceptable birthday is decided here. The variable and the field number must
      // name the same field, or the operator is sent to the wrong one.
      check_value(app::birthday_acceptable, kBirth, kBirthField);
      break;
    default:
      break;
  }
}

}  // namespace

// Everything particular to members is handed to the shared loop here: the layout, the file, the
// stops and two callbacks. The refresh callback is what sets this form apart from a plain one, as
// the initial has to follow the first name. The numbers given must match the order of kElements.
void UPD_GUILD() {
  app::run_record_form(app::RecordForm{.screen = kScreen,
                                       .file = app::GUILD(),
                                       .message = kElements[kMessageElement],
                                       .first_stop = kFirstStop,
                                       .back_field = kClubField,
                                       .save_stop = kSaveStop,
                                       .delete_prompt = kDeletePrompt,
                                       .refresh = &refresh_initial,
                                       .check = &check_field,
                                       .fields = app::member_fields(),
                                       .noun = "MEMBER"});
}
GUILD_PROCEDURE("GUILD03", UPD_GUILD);

}  // namespace guild::proc
