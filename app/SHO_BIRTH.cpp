// SHO_BIRTH: the member list in birthday order (month and day), 12 members a page inside a
// double-line box; the locator takes four digits, month then day, and jumps to the first
// member whose birthday falls on that day or later in the year. Ins, Enter and Del call the
// member form.
#include <array>
#include <cstdint>
#include <string_view>

#include "app/browse_frame.h"
#include "app/file_declarations.h"
#include "app/member_browse.h"
#include "app/pictures.h"
#include "runtime/procedures.h"
#include "runtime/values.h"
#include "screen/element_parts.h"
#include "screen/screen.h"

namespace guild::proc {
namespace {

using namespace std::string_view_literals;
using namespace screen;

// The row index shared by the screen and the table: browse_bar() and TableLayout get the same kN,
// so both see one current row. One byte is ample for a page of 12.
std::uint8_t g_n[1];
const Var kN = Var::byte(g_n);
// The 16-bit value 2, low byte first. It goes to the bar as .back, which names field 2, one of the
// stops placed just before the bar.
std::uint8_t g_two[2] = {2, 0};
const Var kTwo = Var::short_(g_two);

// The row buffer: birthday as month * 100 + day (also the key), last name, first and
// middle initial, the record number.
struct Row {
  // Five decimal digits, two to a byte with half a byte over, so three bytes. 7 March is held as
  // 307 and 31 December as 1231, so numeric order is calendar order and the year plays no part.
  std::uint8_t birth[3];
  std::uint8_t last[20];
  std::uint8_t first_intl[1];
  std::uint8_t m[1];
  // The one member of the row with no entry in kFromRecord or kShown: the table gets it
  // separately, as row_record.
  std::uint8_t record[4];
};
Row g_row;
// Entries must stand in the order of RowField, which indexes this array, and each length must
// agree with its array in Row, since both describe the same bytes.
const Var kRow[] = {
    Var::decimal(g_row.birth, 5, 0), Var::string(g_row.last, 20), Var::string(g_row.first_intl, 1),
    Var::string(g_row.m, 1),         Var::long_(g_row.record),
};
enum RowField { kBirth, kLast, kFirstIntl, kM, kRecord };

// These are named objects because the copy tables below store their addresses; a temporary would
// be gone by the time the browse used it.
const Var kGldBirth = app::GLD_BIRTH();
const Var kGldLast = app::GLD_LAST();
const Var kGldFirstIntl = app::GLD_FIRST_INTL();
const Var kGldM = app::GLD_M();

// Each pair reads source first, then destination: here from the member record into the row buffer.
const ColumnCopy kFromRecord[] = {
    {&kGldBirth, &kRow[kBirth]},
    {&kGldLast, &kRow[kLast]},
    {&kGldFirstIntl, &kRow[kFirstIntl]},
    {&kGldM, &kRow[kM]},
};
// The opposite direction to kFromRecord: the row's birthday goes back into the record's key field.
// It must stay the field that kGldByBirth orders by. Members can share a birthday, so this value
// alone does not single out one of them.
const ColumnCopy kKeys[] = {{&kRow[kBirth], &kGldBirth}};

constexpr std::uint16_t kText = kHasText;
// Elements with this flag give no colour of their own but take what is already on the screen, so
// they must follow whatever paints their place.
constexpr std::uint16_t kBeneath = kHasText | kFromBeneath;
constexpr std::uint16_t kBox = kHasText | kCompressed;

// Order matters twice. Later elements draw over earlier ones, and the field numbers follow the
// sequence: the two stops are fields 1 and 2, the bar is field 3. The four column elements must
// come directly after the bar, as .columns = 4 counts them. The table takes rows 8 to 19 (12 rows
// from row 8), which leaves rows 22 and 23 free for the key hints.
constexpr auto kElements = join(
    std::to_array<Element>({
        // A double-line box round the window, divided under the column headings on row 7.
        ConstantText{
            .flags = kBox, .colour = 0x1F, .row = 1, .col = 1, .text = "\xC9\xFF\xCD\x31\xBB"sv},
        Repeat{.rows = 23, .elements = 1},
        ConstantText{
            .flags = kBox, .colour = 0x1F, .row = 2, .col = 1, .text = "\xBA\xFF\x00\x31\xBA"sv},
        ConstantText{
            .flags = kBox, .colour = 0x1F, .row = 7, .col = 1, .text = "\xCC\xFF\xCD\x31\xB9"sv},
        ConstantText{
            .flags = kBox, .colour = 0x1F, .row = 25, .col = 1, .text = "\xC8\xFF\xCD\x31\xBC"sv},
    }),
    app::kBrowseRow15Shading,
    std::to_array<Element>({
        ConstantText{.flags = kBeneath, .row = 2, .col = 17, .text = "Show Birthdays"sv},
    }),
    app::kBrowseRow3Shading,
    std::to_array<Element>({
        ConstantText{.flags = kText, .colour = 0x1B, .row = 4, .col = 3, .text = "Birthdate"sv},
        ConstantText{.flags = kText, .colour = 0x1B, .row = 4, .col = 15, .text = "LOCATE:"sv},
        ConstantText{.flags = kBeneath,
                     .row = 6,
                     .col = 3,
                     .text = "Mon/Day  Last Name  First, Middle Intl"sv},
        ConstantText{.flags = kBeneath, .row = 8, .col = 36, .text = ","sv},
        ConstantText{
            .flags = kText, .colour = 0x1F, .row = 22, .col = 6, .text = "Insert to Add"sv},
        ConstantText{
            .flags = kText, .colour = 0x1F, .row = 22, .col = 28, .text = "Enter to Change"sv},
        ConstantText{
            .flags = kText, .colour = 0x1F, .row = 23, .col = 6, .text = "Del to Delete"sv},
        ConstantText{.flags = kText,
                     .colour = 0x1F,
                     .row = 23,
                     .col = 26,
                     .text = "Control-Escape to Exit"sv},
        // The locator shows the digits as typed; fields 1 and 2 are stops for the procedure.
        FormattedValue{
            .flags = kFromBeneath, .row = 4, .col = 23, .picture = &pictures::kFourDigits},
    }),
    app::kBrowseStops,
    app::browse_bar(
        {.index = &kN, .back = &kTwo, .rows = 12, .row = 8, .col = 3, .width = 38, .columns = 4}),
    std::to_array<Element>({
        FormattedValue{
            .flags = kFromBeneath, .row = 8, .col = 4, .picture = &pictures::kFourDigits},
        ScreenString{.flags = kFromBeneath, .row = 8, .col = 12, .length = 20},
        FormattedValue{.flags = kFromBeneath, .row = 8, .col = 34, .picture = &pictures::kText1},
        ScreenString{.flags = kFromBeneath, .row = 8, .col = 39, .length = 1},
    }));
// Found by type and position, so adding elements does not shift it; moving the locator means
// changing row 4, column 23 here as well.
constexpr int kLocatorElement = element_at<FormattedValue>(kElements, 4, 23);

const Screen kScreen{.colour = 0x1F, .rows = 25, .cols = 51, .elements = kElements};

// Pairs each visible column with the element that draws it. The positions repeat those in
// kElements and must move with them.
const ColumnShow kShown[] = {
    {&kRow[kBirth], &kElements[element_at<FormattedValue>(kElements, 8, 4)]},
    {&kRow[kLast], &kElements[element_at<ScreenString>(kElements, 8, 12)]},
    {&kRow[kFirstIntl], &kElements[element_at<FormattedValue>(kElements, 8, 34)]},
    {&kRow[kM], &kElements[element_at<ScreenString>(kElements, 8, 39)]},
};

// Built on the first call and kept, so later calls get the same object. Its row count, width and
// bar field repeat the figures given to browse_bar(): 12 rows, 38 columns, field 3. The locator
// takes 4 characters through the same picture as the column, so 0307 looks for 307.
app::MemberBrowse& browse() {
  static app::MemberBrowse b(app::MemberBrowseSetup{
      .screen = &kScreen,
      .layout = TableLayout{.bar_field = 3,
                            .index = &kN,
                            .rows = 12,
                            .area_rows = 12,
                            .area_cols = 38,
                            .row_record = &kRow[kRecord],
                            .from_record = kFromRecord,
                            .keys = kKeys,
                            .shown = kShown},
      .locator = LocatorLayout{&kElements[kLocatorElement], 4, &pictures::kFourDigits},
      .key_number = app::kGldByBirth,
      .row = kRow,
      .activity = "BROWSE BY BIRTHDAY",
  });
  return b;
}

}  // namespace

void SHO_BIRTH() {
  browse().run();
}
// The name given here must differ from those of the other procedures.
GUILD_PROCEDURE("GUILD13", SHO_BIRTH);

}  // namespace guild::proc
