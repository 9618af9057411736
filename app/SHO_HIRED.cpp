// SHO_HIRED: the member list in the order of the date joined, 17 members a page; the
// locator takes a date typed as month/day/year and jumps to the first member who joined on
// that day or later. Ins, Enter and Del call the member form.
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

// Lays out and runs a paged list of members by the date they joined. A record passes through
// kFromRecord into the one-row buffer and through kShown to the screen, while kKeys takes the date
// the other way, into the record's key field. The date is kept as a number throughout and becomes
// text only through pictures::kDate, in the column and in the locator. browse() builds the
// app::MemberBrowse once from these tables, and SHO_HIRED runs it.
std::uint8_t g_n[1];
const Var kN = Var::byte(g_n);
// The short 2, low byte first. It has to name a field that exists ahead of the bar, here the
// second stop.
std::uint8_t g_two[2] = {2, 0};
const Var kTwo = Var::short_(g_two);

// The row buffer: date joined (also the key), last name, first and middle initial, the
// record number.
struct Row {
  // Four bytes because the date is a long, not text. The whole row is 30 bytes, with record at 26;
  // byte arrays need no alignment, so nothing is skipped between members.
  std::uint8_t hired[4];
  std::uint8_t last[20];
  std::uint8_t first_intl[1];
  std::uint8_t m[1];
  std::uint8_t record[4];
};
Row g_row;
// hired is declared as a long, so dates compare as numbers: 12/31/85 comes before 01/15/86, though
// as text it would sort after it.
const Var kRow[] = {
    Var::long_(g_row.hired), Var::string(g_row.last, 20), Var::string(g_row.first_intl, 1),
    Var::string(g_row.m, 1), Var::long_(g_row.record),
};
// kRecord is last, so its value, 4, is also the number of columns ahead of it. Keep the order of
// kRow.
enum RowField { kHired, kLast, kFirstIntl, kM, kRecord };

const Var kGldHired = app::GLD_HIRED();
const Var kGldLast = app::GLD_LAST();
const Var kGldFirstIntl = app::GLD_FIRST_INTL();
const Var kGldM = app::GLD_M();

// From the record on the left to the row on the right, with the date copied as a number and not as
// formatted text.
const ColumnCopy kFromRecord[] = {
    {&kGldHired, &kRow[kHired]},
    {&kGldLast, &kRow[kLast]},
    {&kGldFirstIntl, &kRow[kFirstIntl]},
    {&kGldM, &kRow[kM]},
};
// The opposite direction: the row's date goes to the record field that kGldByHired sorts on.
// Members who joined on the same day have the same key value.
const ColumnCopy kKeys[] = {{&kRow[kHired], &kGldHired}};

constexpr std::uint16_t kText = kHasText;
constexpr std::uint16_t kBeneath = kHasText | kFromBeneath;

constexpr auto kElements = join(
    std::to_array<Element>({
        Paint{.colour = 0x70, .row = 6, .col = 3, .rows = 17, .cols = 53},
    }),
    // The frame: full blocks along rows 1 and 25 and down the outer columns.
    app::browse_frame<55>(),
    std::to_array<Element>({
        ConstantText{.flags = kBeneath, .row = 2, .col = 19, .text = "Show BY"sv},
        ConstantText{.flags = kBeneath, .row = 2, .col = 27, .text = "DATE JOINED"sv},
    }),
    app::kBrowseRow3Shading,
    std::to_array<Element>({
        ConstantText{.flags = kText, .colour = 0x1B, .row = 4, .col = 18, .text = "LOCATE:"sv},
        ConstantText{.flags = kBeneath, .row = 5, .col = 4, .text = "DATE"sv},
        ConstantText{.flags = kBeneath, .row = 5, .col = 9, .text = "JOINED"sv},
        ConstantText{
            .flags = kBeneath, .row = 5, .col = 18, .text = "LAST NAME  FIRST, MIDDLE INTL"sv},
        ConstantText{.flags = kBeneath, .row = 6, .col = 41, .text = ","sv},
    }),
    app::browse_keys(5, 35, 35),
    std::to_array<Element>({
        // The locator shows the date as typed; fields 1 and 2 are stops for the procedure.
        FormattedValue{.flags = kFromBeneath, .row = 4, .col = 25, .picture = &pictures::kDate},
    }),
    app::kBrowseStops,
    app::browse_bar(
        {.index = &kN, .back = &kTwo, .rows = 17, .row = 6, .col = 3, .width = 42, .columns = 4}),
    std::to_array<Element>({
        FormattedValue{.flags = kFromBeneath, .row = 6, .col = 4, .picture = &pictures::kDate},
        ScreenString{.flags = kFromBeneath, .row = 6, .col = 18, .length = 20},
        FormattedValue{.flags = kFromBeneath, .row = 6, .col = 39, .picture = &pictures::kText1},
        ScreenString{.flags = kFromBeneath, .row = 6, .col = 43, .length = 1},
    }));
constexpr int kLocatorElement = element_at<FormattedValue>(kElements, 4, 25);

// cols is the same 55 that browse_frame takes; a change of window width has to be made in both.
const Screen kScreen{.colour = 0x1F, .rows = 25, .cols = 55, .elements = kElements};

// Row 6 stands for all table rows, since the Repeat moves these elements down one row at a time.
const ColumnShow kShown[] = {
    {&kRow[kHired], &kElements[element_at<FormattedValue>(kElements, 6, 4)]},
    {&kRow[kLast], &kElements[element_at<ScreenString>(kElements, 6, 18)]},
    {&kRow[kFirstIntl], &kElements[element_at<FormattedValue>(kElements, 6, 39)]},
    {&kRow[kM], &kElements[element_at<ScreenString>(kElements, 6, 43)]},
};

app::MemberBrowse& browse() {
  static app::MemberBrowse b(app::MemberBrowseSetup{
      .screen = &kScreen,
      .layout = TableLayout{.bar_field = 3,
                            .index = &kN,
                            .rows = 17,
                            .area_rows = 17,
                            .area_cols = 42,
                            .row_record = &kRow[kRecord],
                            .from_record = kFromRecord,
                            .keys = kKeys,
                            .shown = kShown},
      .locator = LocatorLayout{&kElements[kLocatorElement], 8, &pictures::kDate},
      .key_number = app::kGldByHired,
      .row = kRow,
      .activity = "BROWSE BY JOINED",
  });
  return b;
}

}  // namespace

// The browser outlives the call, so a second call runs the same object and does not build another.
void SHO_HIRED() {
  browse().run();
}
GUILD_PROCEDURE("GUILD02", SHO_HIRED);

}  // namespace guild::proc
