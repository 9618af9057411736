// SHO_BIRTH: the member list in birthday order (month and day), 12 members a page inside a
// double-line box; the locator takes four digits, month then day, and jumps to the first
// member whose birthday falls on that day or later in the year. Ins, Enter and Del call the
// member form.
#include <cstdint>
#include <string_view>

#include "app/file_declarations.h"
#include "app/member_browse.h"
#include "app/pictures.h"
#include "runtime/procedures.h"
#include "runtime/values.h"
#include "screen/screen.h"

namespace guild::proc {
namespace {

using namespace std::string_view_literals;
using namespace screen;

std::uint8_t g_n[1];
const Var kN = Var::byte(g_n);
std::uint8_t g_two[2] = {2, 0};
const Var kTwo = Var::short_(g_two);

// The row buffer: birthday as month * 100 + day (also the key), last name, first and
// middle initial, the record number.
struct Row {
  std::uint8_t birth[3];
  std::uint8_t last[20];
  std::uint8_t first_intl[1];
  std::uint8_t m[1];
  std::uint8_t record[4];
};
Row g_row;
const Var kRow[] = {
    Var::decimal(g_row.birth, 5, 0), Var::string(g_row.last, 20), Var::string(g_row.first_intl, 1),
    Var::string(g_row.m, 1),         Var::long_(g_row.record),
};
enum RowField { kBirth, kLast, kFirstIntl, kM, kRecord };

const Var kGldBirth = app::GLD_BIRTH();
const Var kGldLast = app::GLD_LAST();
const Var kGldFirstIntl = app::GLD_FIRST_INTL();
const Var kGldM = app::GLD_M();

const ColumnCopy kFromRecord[] = {
    {&kGldBirth, &kRow[kBirth]},
    {&kGldLast, &kRow[kLast]},
    {&kGldFirstIntl, &kRow[kFirstIntl]},
    {&kGldM, &kRow[kM]},
};
const ColumnCopy kKeys[] = {{&kRow[kBirth], &kGldBirth}};

constexpr std::uint16_t kText = kHasText;
constexpr std::uint16_t kBeneath = kHasText | kFromBeneath;
constexpr std::uint16_t kBox = kHasText | kCompressed;

const Element kElements[] = {
    // A double-line box round the window, divided under the column headings on row 7.
    ConstantText{kBox, 0x1F, 1, 1, "\xC9\xFF\xCD\x31\xBB"sv},
    Repeat{0, 0, 23, 1, 1, 0, nullptr, 0, 0, 1},
    ConstantText{kBox, 0x1F, 2, 1, "\xBA\xFF\x00\x31\xBA"sv},
    ConstantText{kBox, 0x1F, 7, 1, "\xCC\xFF\xCD\x31\xB9"sv},
    ConstantText{kBox, 0x1F, 25, 1, "\xC8\xFF\xCD\x31\xBC"sv},
    Repeat{0, 0, 3, 1, 1, 0, nullptr, 0, 0, 1},
    ConstantText{kText, 0x11, 15, 2, "\xDB"sv},
    ConstantText{kBeneath, 0, 2, 17, "Show Birthdays"sv},
    ConstantText{kText, 0x11, 3, 16, "  "sv},
    ConstantText{kText, 0x11, 3, 19, "    "sv},
    ConstantText{kText, 0x1B, 4, 3, "Birthdate"sv},
    ConstantText{kText, 0x1B, 4, 15, "LOCATE:"sv},
    ConstantText{kBeneath, 0, 6, 3, "Mon/Day  Last Name  First, Middle Intl"sv},
    ConstantText{kBeneath, 0, 8, 36, ","sv},
    ConstantText{kText, 0x1F, 22, 6, "Insert to Add"sv},
    ConstantText{kText, 0x1F, 22, 28, "Enter to Change"sv},
    ConstantText{kText, 0x1F, 23, 6, "Del to Delete"sv},
    ConstantText{kText, 0x1F, 23, 26, "Control-Escape to Exit"sv},
    // The locator shows the digits as typed; fields 1 and 2 are stops for the procedure.
    FormattedValue{kFromBeneath, 0, 4, 23, &pictures::kFourDigits},
    EntryField{kFromBeneath, 0, 4, 48},
    EntryField{kFromBeneath, 0, 4, 48},
    Repeat{0, 0, 12, 1, 1, 1, &kN, 3, 3, 5},
    PointBar{kFromBeneath | kSelectReverse, 0, 8, 3, 0, nullptr, &kTwo, &kN, 1, 38},
    FormattedValue{kFromBeneath, 0, 8, 4, &pictures::kFourDigits},
    ScreenString{kFromBeneath, 0, 8, 12, 20},
    FormattedValue{kFromBeneath, 0, 8, 34, &pictures::kText1},
    ScreenString{kFromBeneath, 0, 8, 39, 1},
};
constexpr int kLocatorElement = 18;
constexpr int kFirstColumn = 23;

const Screen kScreen{
    0, 0x1F, 25, 51, nullptr, nullptr, nullptr, 0xFF, std::span<const Element>(kElements)};

const ColumnShow kShown[] = {
    {&kRow[kBirth], &kElements[kFirstColumn]},
    {&kRow[kLast], &kElements[kFirstColumn + 1]},
    {&kRow[kFirstIntl], &kElements[kFirstColumn + 2]},
    {&kRow[kM], &kElements[kFirstColumn + 3]},
};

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
  });
  return b;
}

}  // namespace

void SHO_BIRTH() {
  browse().run();
}
GUILD_PROCEDURE("GUILD13", SHO_BIRTH);

}  // namespace guild::proc
