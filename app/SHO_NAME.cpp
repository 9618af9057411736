// SHO_NAME: the member list in name order (last name, first name, middle initial), 17
// members a page, with a locator that jumps to a typed last name; Ins, Enter and Del call
// the member form to add, change or delete a member.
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

constexpr auto kElements = join(
    std::to_array<Element>({
        Paint{.colour = 0x70, .row = 6, .col = 3, .rows = 17, .cols = 66},
    }),
    // The frame: full blocks along rows 1 and 25 and down the outer columns.
    app::browse_frame<70>(),
    std::to_array<Element>({
        ConstantText{.flags = kBeneath, .row = 2, .col = 30, .text = "Show BY NAME"sv},
    }),
    app::kBrowseRow3Shading,
    std::to_array<Element>({
        ConstantText{.flags = kText, .colour = 0x1B, .row = 4, .col = 21, .text = "LOCATE:"sv},
        ConstantText{.flags = kBeneath | kCompressed,
                     .row = 5,
                     .col = 5,
                     .text = "LAST NAME   FIRST,MIDDLE INTL  HOME#\xFF\x20\x0BWORK#"sv},
        ConstantText{.flags = kBeneath, .row = 6, .col = 28, .text = ","sv},
    }),
    app::browse_keys(13, 47, 46),
    std::to_array<Element>({
        // The locator, then fields 1 and 2: stops for the procedure.
        ScreenString{.flags = kFromBeneath, .row = 4, .col = 28, .length = 20},
    }),
    app::kBrowseStops,
    // Field 3, the bar, and the columns of a row, repeated over the 17 table rows.
    app::browse_bar(
        {.index = &kN, .back = &kTwo, .rows = 17, .row = 6, .col = 4, .width = 62, .columns = 5}),
    std::to_array<Element>({
        ScreenString{.flags = kFromBeneath, .row = 6, .col = 5, .length = 20},
        FormattedValue{.flags = kFromBeneath, .row = 6, .col = 26, .picture = &pictures::kText1},
        ScreenString{.flags = kFromBeneath, .row = 6, .col = 30, .length = 1},
        FormattedValue{
            .flags = kFromBeneath, .row = 6, .col = 36, .picture = &pictures::kTelephone},
        FormattedValue{
            .flags = kFromBeneath, .row = 6, .col = 52, .picture = &pictures::kTelephone},
    }));
constexpr int kLocatorElement = element_at<ScreenString>(kElements, 4, 28);

const Screen kScreen{.colour = 0x1F, .rows = 25, .cols = 70, .elements = kElements};

const ColumnShow kShown[] = {
    {&kRow[kLast], &kElements[element_at<ScreenString>(kElements, 6, 5)]},
    {&kRow[kFirstIntl], &kElements[element_at<FormattedValue>(kElements, 6, 26)]},
    {&kRow[kM], &kElements[element_at<ScreenString>(kElements, 6, 30)]},
    {&kRow[kHome], &kElements[element_at<FormattedValue>(kElements, 6, 36)]},
    {&kRow[kWork], &kElements[element_at<FormattedValue>(kElements, 6, 52)]},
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
      .activity = "BROWSE BY NAME",
  });
  return b;
}

}  // namespace

void SHO_NAME() {
  browse().run();
}
GUILD_PROCEDURE("GUILD01", SHO_NAME);

}  // namespace guild::proc
