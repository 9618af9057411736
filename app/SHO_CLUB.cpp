// SHO_CLUB: the member list in the order of the club (organization), 17 members a page; the
// locator jumps to the first member whose club starts with the typed text or comes after
// it. Ins, Enter and Del call the member form.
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

// The row buffer: club (also the key), last name, first and middle initial, the record
// number.
struct Row {
  std::uint8_t club[25];
  std::uint8_t last[20];
  std::uint8_t first_intl[1];
  std::uint8_t m[1];
  std::uint8_t record[4];
};
Row g_row;
const Var kRow[] = {
    Var::string(g_row.club, 25), Var::string(g_row.last, 20), Var::string(g_row.first_intl, 1),
    Var::string(g_row.m, 1),     Var::long_(g_row.record),
};
enum RowField { kClub, kLast, kFirstIntl, kM, kRecord };

const Var kGldClub = app::GLD_CLUB();
const Var kGldLast = app::GLD_LAST();
const Var kGldFirstIntl = app::GLD_FIRST_INTL();
const Var kGldM = app::GLD_M();

const ColumnCopy kFromRecord[] = {
    {&kGldClub, &kRow[kClub]},
    {&kGldLast, &kRow[kLast]},
    {&kGldFirstIntl, &kRow[kFirstIntl]},
    {&kGldM, &kRow[kM]},
};
const ColumnCopy kKeys[] = {{&kRow[kClub], &kGldClub}};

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
    ConstantText{kBeneath, 0, 2, 23, "Show By CLUB (ORGANIZATION)"sv},
    ConstantText{kText, 0x11, 3, 16, "  "sv},
    ConstantText{kText, 0x11, 3, 19, "    "sv},
    ConstantText{kText, 0x1B, 4, 21, "LOCATE:"sv},
    ConstantText{kBeneath | kCompressed, 0, 5, 5,
                 "CLUB (ORGANIZATION)\xFF\x20\x0ELAST NAME   FIRST,MIDDLE INTL"sv},
    ConstantText{kBeneath, 0, 6, 59, ","sv},
    ConstantText{kText, 0x1B, 23, 13, "Ins to Add"sv},
    ConstantText{kText, 0x1B, 23, 47, "Enter to Change"sv},
    ConstantText{kText, 0x1B, 24, 13, "Del to Delete"sv},
    ConstantText{kText, 0x1B, 24, 46, "Ctrl-Esc to Exit"sv},
    // The locator, then fields 1 and 2: stops for the procedure.
    ScreenString{kFromBeneath, 0, 4, 29, 25},
    EntryField{kFromBeneath, 0, 4, 48},
    EntryField{kFromBeneath, 0, 4, 48},
    Repeat{0, 0, 17, 1, 1, 1, &kN, 3, 3, 5},
    PointBar{kFromBeneath | kSelectReverse, 0, 6, 4, 0, nullptr, &kTwo, &kN, 1, 59},
    ScreenString{kFromBeneath, 0, 6, 5, 25},
    ScreenString{kFromBeneath, 0, 6, 36, 20},
    FormattedValue{kFromBeneath, 0, 6, 57, &pictures::kText1},
    ScreenString{kFromBeneath, 0, 6, 61, 1},
};
constexpr int kLocatorElement = 17;
constexpr int kFirstColumn = 22;

const Screen kScreen{
    0, 0x1F, 25, 70, nullptr, nullptr, nullptr, 0xFF, std::span<const Element>(kElements)};

const ColumnShow kShown[] = {
    {&kRow[kClub], &kElements[kFirstColumn]},
    {&kRow[kLast], &kElements[kFirstColumn + 1]},
    {&kRow[kFirstIntl], &kElements[kFirstColumn + 2]},
    {&kRow[kM], &kElements[kFirstColumn + 3]},
};

app::MemberBrowse& browse() {
  static app::MemberBrowse b(app::MemberBrowseSetup{
      .screen = &kScreen,
      .layout = TableLayout{.bar_field = 3,
                            .index = &kN,
                            .rows = 17,
                            .area_rows = 17,
                            .area_cols = 59,
                            .row_record = &kRow[kRecord],
                            .from_record = kFromRecord,
                            .keys = kKeys,
                            .shown = kShown},
      .locator = LocatorLayout{&kElements[kLocatorElement], 25, nullptr},
      .key_number = app::kGldByClub,
      .row = kRow,
  });
  return b;
}

}  // namespace

void SHO_CLUB() {
  browse().run();
}
GUILD_PROCEDURE("GUILD17", SHO_CLUB);

}  // namespace guild::proc
