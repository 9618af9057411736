// INFO_MENU: the main menu. A full-screen window of nine items with today's date; the chosen
// item's procedure runs over it and the menu comes back on the item chosen last. Quit, Esc
// and Ctrl-Esc return to the main program. In a shared folder it also says how many
// operators are in, and parks while maintenance needs everyone out.
#include <array>
#include <string_view>

#include "app/other_operators.h"
#include "app/pictures.h"
#include "app/procedure_menu.h"
#include "app/table_watch.h"
#include "runtime/keyboard.h"
#include "runtime/procedures.h"
#include "runtime/values.h"
#include "runtime/video.h"
#include "screen/screen.h"

namespace guild::proc {
namespace {

using namespace std::string_view_literals;
using namespace screen;

// Window position: row 1, column 1.
std::uint8_t g_one[2] = {1, 0};
const Var kOne = Var::short_(g_one);

// The text of the item chosen last; the menu opens on it.
std::uint8_t g_menu_text[32];
const Var kMenuText = Var::string(g_menu_text, 32);

constexpr std::uint16_t kTextFlags = kHasText | kCompressed;

// Shading, the blue panel, the solid frame of the menu box and the box around Quit. Texts
// are run-length compressed: FF c n is n copies of c; a zero byte is transparent.
constexpr Element kElements[] = {
    Paint{.colour = 0x1F, .row = 2, .col = 6, .cols = 72},
    Paint{.colour = 0x1F, .row = 3, .col = 6, .rows = 22, .cols = 73},
    Paint{.colour = 0x17, .row = 25, .col = 10, .cols = 69},
    Paint{.colour = 0x11, .row = 6, .col = 30, .cols = 28},
    // Left and top shading.
    ConstantText{.flags = kTextFlags, .colour = 0x3F, .row = 1, .col = 1, .text = "\xFF\xB2\x42"sv},
    Repeat{.rows = 24, .elements = 1},
    ConstantText{.flags = kTextFlags, .colour = 0x3F, .row = 2, .col = 1, .text = "\xFF\xB2\x05"sv},
    ConstantText{
        .flags = kTextFlags, .colour = 0x1F, .row = 1, .col = 67, .text = "\xFF\xB2\x0C"sv},
    // The solid band over rows 2-4, the sides of the menu box and its bottom on row 24.
    Repeat{.rows = 3, .elements = 1},
    ConstantText{
        .flags = kTextFlags, .colour = 0x3F, .row = 2, .col = 28, .text = "\xFF\xDB\x1F"sv},
    Repeat{.rows = 19, .elements = 1},
    ConstantText{
        .flags = kTextFlags, .colour = 0x3F, .row = 5, .col = 28, .text = "\xDB\xFF\x00\x1D\xDB"sv},
    ConstantText{
        .flags = kTextFlags, .colour = 0x3F, .row = 24, .col = 28, .text = "\xFF\xDB\x1F"sv},
    // The single-line box around Quit.
    ConstantText{.flags = kTextFlags,
                 .colour = 0x17,
                 .row = 21,
                 .col = 39,
                 .text = "\xDA\xFF\xC4\x08\xBF"sv},
    ConstantText{.flags = kTextFlags,
                 .colour = 0x17,
                 .row = 22,
                 .col = 39,
                 .text = "\xB3\xFF\x00\x08\xB3"sv},
    ConstantText{.flags = kTextFlags,
                 .colour = 0x1F,
                 .row = 23,
                 .col = 39,
                 .text = "\xC0\xFF\xC4\x08\xD9"sv},
    // The shadow along the bottom.
    ConstantText{
        .flags = kTextFlags, .colour = 0x17, .row = 25, .col = 7, .text = "\xFF\xB0\x47"sv},
    // The instructions, in the colour beneath.
    ConstantText{.flags = kHasText | kFromBeneath, .row = 7, .col = 9, .text = "Use arrow keys"sv},
    ConstantText{.flags = kHasText | kFromBeneath, .row = 9, .col = 11, .text = "to highlight"sv},
    ConstantText{.flags = kHasText | kFromBeneath, .row = 11, .col = 13, .text = "selection"sv},
    ConstantText{.flags = kHasText | kFromBeneath, .row = 13, .col = 12, .text = "Press ENTER"sv},
    ConstantText{.flags = kHasText | kFromBeneath, .row = 7, .col = 24, .text = "\x18\x00\x19"sv},
    // Today's date.
    FormattedValue{.colour = 0x1F, .row = 4, .col = 65, .picture = &pictures::kDate},
    // Fields 1 and 2: stops without a variable; field 3: the menu.
    EntryField{.flags = kFromBeneath, .row = 4, .col = 73},
    EntryField{.flags = kFromBeneath, .row = 4, .col = 73},
    Menu{.flags = kFromBeneath | kWrap | kSelectReverse,
         .row = 4,
         .col = 73,
         .variable = &kMenuText,
         .items = 9},
    // clang-format off
    //        row col  text                            colour select
    menu_item( 6, 36, "Show BY NAME"sv,                0x1F, 0x70),
    menu_item( 8, 33, "Show BY OFFICE HELD"sv,         0x1F, 0x70),
    menu_item(10, 33, "Show BY DATE JOINED"sv,         0x1F, 0x70),
    menu_item(12, 34, "Show BY BIRTHDAY"sv,            0x1F, 0x70),
    menu_item(14, 30, "Show BY CLUB (ORGANIZATION)"sv, 0x1F, 0x70),
    menu_item(16, 31, "Update CLUB (ORGANIZATION)"sv,  0x1F, 0x70),
    menu_item(18, 33, "PRINT MAILING LABELS"sv,        0x1F, 0x70),
    menu_item(20, 37, "PRINT REPORTS"sv,               0x1F, 0x70),
    menu_item(22, 42, "Quit"sv,                        0x1F, 0x70),
    // clang-format on
};
constexpr int kDateElement = element_at<FormattedValue>(kElements, 4, 65);

const Screen kScreen{
    .colour = 0x3F, .rows = 25, .cols = 78, .top = &kOne, .left = &kOne, .elements = kElements};

constexpr std::array<std::string_view, 8> kItemProcedures = {
    "SHO_NAME", "SHO_POSITION", "SHO_HIRED", "SHO_BIRTH",
    "SHO_CLUB", "FIND_CLUB",    "LABELS",    "REPORTS",
};

// Where a shared folder's menu says how many operators are in: cells blank in the picture.
constexpr int kOperatorsRow = 3;
constexpr int kOperatorsCol = 9;
constexpr int kOperatorsWidth = 12;
constexpr std::uint8_t kOperatorsColour = 0x1F;

void show_operator_count() {
  std::string text = app::operator_count_text();
  if (text.empty()) return;
  text.resize(kOperatorsWidth, ' ');
  video::write_text(kOperatorsRow, kOperatorsCol, text, kOperatorsColour);
}

// While the menu waits: the count kept current.
void poll_shared_folder() {
  static long long last_count = -1;
  const long long now = keyboard::clock_ms();
  if (!app::folder_shared()) return;
  if (last_count >= 0 && now >= last_count && now - last_count < app::refresh_interval_ms()) return;
  last_count = now;
  show_operator_count();
}

}  // namespace

void INFO_MENU() {
  const app::Activity activity("MAIN MENU");
  app::run_procedure_menu(app::ProcedureMenu{.screen = kScreen,
                                             .chosen = kMenuText,
                                             .procedures = kItemProcedures,
                                             .refresh =
                                                 [] {
                                                   set_screen_value(&kElements[kDateElement],
                                                                    Value::of(today()));
                                                   show_operator_count();
                                                 },
                                             .poll = &poll_shared_folder});
}
GUILD_PROCEDURE("GUILD19", INFO_MENU);

}  // namespace guild::proc
