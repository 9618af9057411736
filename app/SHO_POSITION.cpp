// SHO_POSITION: the member list in the order of the office held, 17 members a page; the
// locator jumps to the first member whose office starts with the typed text or comes after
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

// The row index N, named by the Repeat, the PointBar and the TableLayout alike.
std::uint8_t g_n[1];
const Var kN = Var::byte(g_n);
// Two bytes, low byte first, making the 16-bit value 2: the field number the bar is given to go
// back to.
std::uint8_t g_two[2] = {2, 0};
const Var kTwo = Var::short_(g_two);

// The row buffer: office held (also the key), last name, first and middle initial, the
// record number.
struct Row {
  // Fifteen characters, the same length as the column on the screen and the locator, so a full
  // office name can be typed to search for it.
  std::uint8_t position[15];
  std::uint8_t last[20];
  std::uint8_t first_intl[1];
  std::uint8_t m[1];
  std::uint8_t record[4];
};
Row g_row;
// Views onto g_row in RowField order. They hold no text themselves: filling the buffer changes
// what they show.
const Var kRow[] = {
    Var::string(g_row.position, 15), Var::string(g_row.last, 20), Var::string(g_row.first_intl, 1),
    Var::string(g_row.m, 1),         Var::long_(g_row.record),
};
enum RowField { kPosition, kLast, kFirstIntl, kM, kRecord };

const Var kGldPosition = app::GLD_POSITION();
const Var kGldLast = app::GLD_LAST();
const Var kGldFirstIntl = app::GLD_FIRST_INTL();
const Var kGldM = app::GLD_M();

// Fills the row buffer from the member record, source first in each pair.
const ColumnCopy kFromRecord[] = {
    {&kGldPosition, &kRow[kPosition]},
    {&kGldLast, &kRow[kLast]},
    {&kGldFirstIntl, &kRow[kFirstIntl]},
    {&kGldM, &kRow[kM]},
};
// Puts the row's office back into the record as the key, the reverse of the copy above. It must
// match kGldByPosition, the order the browse reads in.
const ColumnCopy kKeys[] = {{&kRow[kPosition], &kGldPosition}};

constexpr std::uint16_t kText = kHasText;
constexpr std::uint16_t kBeneath = kHasText | kFromBeneath;

// The values are positional, so their order must follow each type's members. "LOCATE:" is split in
// two because its L takes the colour beneath while the rest has its own. The Repeat with &kN
// covers 17 rows and the next 5 elements: the bar and four columns. Inserting an element between
// them would push the last column out of the repeat.
const Element kElements[] = {
    Paint{0, 0x70, 6, 3, 17, 57},
    // The frame: full blocks along rows 1 and 25 and down columns 1 and 60.
    Repeat{0, 0, 2, 1, 24, 0, nullptr, 0, 0, 1},
    ConstantText{kText | kCompressed, 0x1F, 1, 1, "\xFF\xDB\x3C"sv},
    Repeat{0, 0, 23, 1, 1, 0, nullptr, 0, 0, 1},
    ConstantText{kText | kCompressed, 0x1F, 2, 1, "\xDB\xFF\x00\x3A\xDB"sv},
    Repeat{0, 0, 3, 1, 1, 0, nullptr, 0, 0, 1},
    ConstantText{kText, 0x11, 15, 2, "\xDB"sv},
    ConstantText{kBeneath, 0, 2, 22, "Show BY"sv},
    ConstantText{kBeneath, 0, 2, 30, "OFFICE HELD"sv},
    ConstantText{kText, 0x11, 3, 16, "  "sv},
    ConstantText{kText, 0x11, 3, 19, "    "sv},
    ConstantText{kBeneath, 0, 4, 16, "L"sv},
    ConstantText{kText, 0x1B, 4, 17, "OCATE:"sv},
    ConstantText{kBeneath, 0, 5, 4, "OFFICE HELD"sv},
    ConstantText{kBeneath, 0, 5, 22, "LAST NAME   FIRST, MIDDLE INTL"sv},
    ConstantText{kBeneath, 0, 6, 46, ","sv},
    ConstantText{kText, 0x1B, 23, 6, "Ins to Add"sv},
    ConstantText{kText, 0x1B, 23, 41, "Enter to Change"sv},
    ConstantText{kText, 0x1B, 24, 6, "Del to Delete"sv},
    ConstantText{kText, 0x1B, 24, 40, "Ctrl-Esc to Exit"sv},
    // The locator, then fields 1 and 2: stops for the procedure.
    ScreenString{kFromBeneath, 0, 4, 23, 15},
    EntryField{kFromBeneath, 0, 4, 48},
    EntryField{kFromBeneath, 0, 4, 48},
    Repeat{0, 0, 17, 1, 1, 1, &kN, 3, 3, 5},
    PointBar{kFromBeneath | kSelectReverse, 0, 6, 3, 0, nullptr, &kTwo, &kN, 1, 47},
    ScreenString{kFromBeneath, 0, 6, 4, 15},
    ScreenString{kFromBeneath, 0, 6, 22, 20},
    FormattedValue{kFromBeneath, 0, 6, 44, &pictures::kText1},
    ScreenString{kFromBeneath, 0, 6, 48, 1},
};
// Counted by hand from 0: the paint is element 0, the Ctrl-Esc hint is 19, so the locator is 20.
// Any element added or removed above it shifts this number and the next.
constexpr int kLocatorElement = 20;
// Five past the locator: two entry fields (21, 22), the Repeat (23) and the bar (24) come between,
// so the office column is 25.
constexpr int kFirstColumn = 25;

const Screen kScreen{
    0, 0x1F, 25, 60, nullptr, nullptr, nullptr, 0xFF, std::span<const Element>(kElements)};

// Relies on the four column elements standing in this order at 25 to 28: office, last name, first
// initial, middle initial.
const ColumnShow kShown[] = {
    {&kRow[kPosition], &kElements[kFirstColumn]},
    {&kRow[kLast], &kElements[kFirstColumn + 1]},
    {&kRow[kFirstIntl], &kElements[kFirstColumn + 2]},
    {&kRow[kM], &kElements[kFirstColumn + 3]},
};

// Made once, on the first call, and it keeps pointers to the tables above, which therefore have
// static lifetime. The 17 rows and 47 columns repeat the figures in the Repeat and the PointBar
// and must change with them. No activity is given, so that member keeps its default.
app::MemberBrowse& browse() {
  static app::MemberBrowse b(app::MemberBrowseSetup{
      .screen = &kScreen,
      .layout = TableLayout{.bar_field = 3,
                            .index = &kN,
                            .rows = 17,
                            .area_rows = 17,
                            .area_cols = 47,
                            .row_record = &kRow[kRecord],
                            .from_record = kFromRecord,
                            .keys = kKeys,
                            .shown = kShown},
      .locator = LocatorLayout{&kElements[kLocatorElement], 15, nullptr},
      .key_number = app::kGldByPosition,
      .row = kRow,
  });
  return b;
}

}  // namespace

void SHO_POSITION() {
  browse().run();
}
GUILD_PROCEDURE("GUILD04", SHO_POSITION);

}  // namespace guild::proc
