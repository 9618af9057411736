// SHO_NAME: the member list in name order (last name, first name, middle initial), 17
// members a page, with a locator that jumps to a typed last name; Ins, Enter and Del call
// the member form to add, change or delete a member.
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

// The repeat's index N (the bar's row) and the field the bar goes back to on Esc.
std::uint8_t g_n[1];
const Var kN = Var::byte(g_n);
std::uint8_t g_two[2] = {2, 0};
const Var kTwo = Var::short_(g_two);

// The row buffer: the columns shown, the key columns kept hidden, the record number.
struct Row {
  std::uint8_t last[20];
  std::uint8_t first_intl[1];
  std::uint8_t m[1];
  std::uint8_t homephon[6];
  std::uint8_t workphon[6];
  std::uint8_t first[20];
  std::uint8_t key_m[1];
  std::uint8_t record[4];
};
Row g_row;
const Var kRow[] = {
    Var::string(g_row.last, 20),
    Var::string(g_row.first_intl, 1),
    Var::string(g_row.m, 1),
    Var::decimal(g_row.homephon, 11, 0),
    Var::decimal(g_row.workphon, 11, 0),
    Var::string(g_row.first, 20),
    Var::string(g_row.key_m, 1),
    Var::long_(g_row.record),
};
enum RowField { kLast, kFirstIntl, kM, kHome, kWork, kFirst, kKeyM, kRecord };

const Var kGldLast = app::GLD_LAST();
const Var kGldFirst = app::GLD_FIRST();
const Var kGldFirstIntl = app::GLD_FIRST_INTL();
const Var kGldM = app::GLD_M();
const Var kGldHome = app::GLD_HOMEPHON();
const Var kGldWork = app::GLD_WORKPHON();

const ColumnCopy kFromRecord[] = {
    {&kGldLast, &kRow[kLast]}, {&kGldFirstIntl, &kRow[kFirstIntl]}, {&kGldM, &kRow[kM]},
    {&kGldHome, &kRow[kHome]}, {&kGldWork, &kRow[kWork]},           {&kGldFirst, &kRow[kFirst]},
    {&kGldM, &kRow[kKeyM]},
};
const ColumnCopy kKeys[] = {
    {&kRow[kLast], &kGldLast}, {&kRow[kFirst], &kGldFirst}, {&kRow[kKeyM], &kGldM}};

constexpr std::uint16_t kText = kHasText;
constexpr std::uint16_t kBeneath = kHasText | kFromBeneath;

const Element kElements[] = {
    Paint{0, 0x70, 6, 3, 17, 66},
    // The frame: full blocks along rows 1 and 25 and down columns 1 and 70.
    Repeat{0, 0, 2, 1, 24, 0, nullptr, 0, 0, 1},
    ConstantText{kText | kCompressed, 0x1F, 1, 1, "\xFF\xDB\x46"sv},
    Repeat{0, 0, 23, 1, 1, 0, nullptr, 0, 0, 1},
    ConstantText{kText | kCompressed, 0x1F, 2, 1, "\xDB\xFF\x00\x44\xDB"sv},
    Repeat{0, 0, 3, 1, 1, 0, nullptr, 0, 0, 1},
    ConstantText{kText, 0x11, 15, 2, "\xDB"sv},
    ConstantText{kBeneath, 0, 2, 30, "Show BY NAME"sv},
    ConstantText{kText, 0x11, 3, 16, "  "sv},
    ConstantText{kText, 0x11, 3, 19, "    "sv},
    ConstantText{kText, 0x1B, 4, 21, "LOCATE:"sv},
    ConstantText{kBeneath | kCompressed, 0, 5, 5,
                 "LAST NAME   FIRST,MIDDLE INTL  HOME#\xFF\x20\x0BWORK#"sv},
    ConstantText{kBeneath, 0, 6, 28, ","sv},
    ConstantText{kText, 0x1B, 23, 13, "Ins to Add"sv},
    ConstantText{kText, 0x1B, 23, 47, "Enter to Change"sv},
    ConstantText{kText, 0x1B, 24, 13, "Del to Delete"sv},
    ConstantText{kText, 0x1B, 24, 46, "Ctrl-Esc to Exit"sv},
    // The locator, then fields 1 and 2: stops for the procedure.
    ScreenString{kFromBeneath, 0, 4, 28, 20},
    EntryField{kFromBeneath, 0, 4, 48},
    EntryField{kFromBeneath, 0, 4, 48},
    // Field 3, the bar, and the columns of a row, repeated over the 17 table rows.
    Repeat{0, 0, 17, 1, 1, 1, &kN, 3, 3, 6},
    PointBar{kFromBeneath | kSelectReverse, 0, 6, 4, 0, nullptr, &kTwo, &kN, 1, 62},
    ScreenString{kFromBeneath, 0, 6, 5, 20},
    FormattedValue{kFromBeneath, 0, 6, 26, &pictures::kText1},
    ScreenString{kFromBeneath, 0, 6, 30, 1},
    FormattedValue{kFromBeneath, 0, 6, 36, &pictures::kTelephone},
    FormattedValue{kFromBeneath, 0, 6, 52, &pictures::kTelephone},
};
constexpr int kLocatorElement = 17;
constexpr int kFirstColumn = 22;

const Screen kScreen{
    0, 0x1F, 25, 70, nullptr, nullptr, nullptr, 0xFF, std::span<const Element>(kElements)};

const ColumnShow kShown[] = {
    {&kRow[kLast], &kElements[kFirstColumn]},     {&kRow[kFirstIntl], &kElements[kFirstColumn + 1]},
    {&kRow[kM], &kElements[kFirstColumn + 2]},    {&kRow[kHome], &kElements[kFirstColumn + 3]},
    {&kRow[kWork], &kElements[kFirstColumn + 4]},
};

app::MemberBrowse& browse() {
  static app::MemberBrowse b(app::MemberBrowseSetup{
      .screen = &kScreen,
      .layout = TableLayout{.bar_field = 3,
                            .index = &kN,
                            .rows = 17,
                            .area_rows = 17,
                            .area_cols = 62,
                            .row_record = &kRow[kRecord],
                            .from_record = kFromRecord,
                            .keys = kKeys,
                            .shown = kShown},
      .locator = LocatorLayout{&kElements[kLocatorElement], 20, nullptr},
      .key_number = app::kGldByName,
      .row = kRow,
  });
  return b;
}

}  // namespace

void SHO_NAME() {
  browse().run();
}
GUILD_PROCEDURE("GUILD01", SHO_NAME);

}  // namespace guild::proc
