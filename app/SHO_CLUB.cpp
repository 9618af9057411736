// SHO_CLUB: the member list in the order of the club (organization), 17 members a page; the
// locator jumps to the first member whose club starts with the typed text or comes after
// it. Ins, Enter and Del call the member form.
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

// Holds the current row of the table. The bar on the screen and the TableLayout both refer to it
// through kN, so it must be one object.
std::uint8_t g_n[1];
const Var kN = Var::byte(g_n);
std::uint8_t g_two[2] = {2, 0};
const Var kTwo = Var::short_(g_two);

// The row buffer: club (also the key), last name, first and middle initial, the record
// number.
struct Row {
  // The width 25 recurs in the Var, in the column's ScreenString, in the locator element and in
  // LocatorLayout; a change of the field's length has to reach all of them.
  std::uint8_t club[25];
  std::uint8_t last[20];
  std::uint8_t first_intl[1];
  std::uint8_t m[1];
  std::uint8_t record[4];
};
// One buffer serves every row of the page: the Vars below point at its bytes, so it holds a single
// member at a time.
Row g_row;
const Var kRow[] = {
    Var::string(g_row.club, 25), Var::string(g_row.last, 20), Var::string(g_row.first_intl, 1),
    Var::string(g_row.m, 1),     Var::long_(g_row.record),
};
// Indexes into kRow, so a new column needs its place in both lists at the same position.
enum RowField { kClub, kLast, kFirstIntl, kM, kRecord };

const Var kGldClub = app::GLD_CLUB();
const Var kGldLast = app::GLD_LAST();
const Var kGldFirstIntl = app::GLD_FIRST_INTL();
const Var kGldM = app::GLD_M();

// Source on the left, destination on the right. The record number is absent because it is not a
// field of the member record; the layout receives it as row_record.
const ColumnCopy kFromRecord[] = {
    {&kGldClub, &kRow[kClub]},
    {&kGldLast, &kRow[kLast]},
    {&kGldFirstIntl, &kRow[kFirstIntl]},
    {&kGldM, &kRow[kM]},
};
// Copies the row's club back into the record, ready for use as a key. Many members can have the
// same club, so the key finds a group and not one member.
const ColumnCopy kKeys[] = {{&kRow[kClub], &kGldClub}};

constexpr std::uint16_t kText = kHasText;
constexpr std::uint16_t kBeneath = kHasText | kFromBeneath;

// The grey area is painted first, because the column elements take their colours from beneath. It
// spans rows 6 to 22, the same 17 rows as the bar. The bar covers columns 4 to 62 (59 wide from
// 4), enough for the last column at 61. The stops must stay ahead of the bar to keep it field 3,
// and the four columns must follow it directly.
constexpr auto kElements = join(
    std::to_array<Element>({
        Paint{.colour = 0x70, .row = 6, .col = 3, .rows = 17, .cols = 66},
    }),
    // The frame: full blocks along rows 1 and 25 and down the outer columns.
    app::browse_frame<70>(),
    std::to_array<Element>({
        ConstantText{
            .flags = kBeneath, .row = 2, .col = 23, .text = "Show By CLUB (ORGANIZATION)"sv},
    }),
    app::kBrowseRow3Shading,
    std::to_array<Element>({
        ConstantText{.flags = kText, .colour = 0x1B, .row = 4, .col = 21, .text = "LOCATE:"sv},
        ConstantText{.flags = kBeneath | kCompressed,
                     .row = 5,
                     .col = 5,
                     .text = "CLUB (ORGANIZATION)\xFF\x20\x0ELAST NAME   FIRST,MIDDLE INTL"sv},
        ConstantText{.flags = kBeneath, .row = 6, .col = 59, .text = ","sv},
    }),
    app::browse_keys(13, 47, 46),
    std::to_array<Element>({
        // The locator, then fields 1 and 2: stops for the procedure.
        ScreenString{.flags = kFromBeneath, .row = 4, .col = 29, .length = 25},
    }),
    app::kBrowseStops,
    app::browse_bar(
        {.index = &kN, .back = &kTwo, .rows = 17, .row = 6, .col = 4, .width = 59, .columns = 4}),
    std::to_array<Element>({
        ScreenString{.flags = kFromBeneath, .row = 6, .col = 5, .length = 25},
        ScreenString{.flags = kFromBeneath, .row = 6, .col = 36, .length = 20},
        FormattedValue{.flags = kFromBeneath, .row = 6, .col = 57, .picture = &pictures::kText1},
        ScreenString{.flags = kFromBeneath, .row = 6, .col = 61, .length = 1},
    }));
// Looks the element up by its type and place, so the index stays right when elements are added
// before it.
constexpr int kLocatorElement = element_at<ScreenString>(kElements, 4, 29);

const Screen kScreen{.colour = 0x1F, .rows = 25, .cols = 70, .elements = kElements};

const ColumnShow kShown[] = {
    {&kRow[kClub], &kElements[element_at<ScreenString>(kElements, 6, 5)]},
    {&kRow[kLast], &kElements[element_at<ScreenString>(kElements, 6, 36)]},
    {&kRow[kFirstIntl], &kElements[element_at<FormattedValue>(kElements, 6, 57)]},
    {&kRow[kM], &kElements[element_at<ScreenString>(kElements, 6, 61)]},
};

// The static is created on first use and then reused. The locator has no picture (nullptr) since a
// club is plain text, typed up to the full 25 characters. The key number, kKeys and the locator
// must all concern the same field, or the typed text would be sought in a different order from the
// one shown.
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
      .activity = "BROWSE BY CLUB",
  });
  return b;
}

}  // namespace

// Everything the procedure does happens inside run(); the file supplies only the tables that
// describe the screen and the row.
void SHO_CLUB() {
  browse().run();
}
GUILD_PROCEDURE("GUILD17", SHO_CLUB);

}  // namespace guild::proc
