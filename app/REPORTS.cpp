// REPORTS: the menu of reports, a window next to the main-menu item that called it. Its items
// print the four member listings or lead to the roster prompt; the chosen item's procedure
// runs over it and the menu comes back on the item chosen last. QUIT, Esc and Ctrl-Esc
// return to the main menu.
#include <array>
#include <cstdint>
#include <string_view>

#include "app/procedure_menu.h"
#include "runtime/procedures.h"
#include "runtime/values.h"
#include "screen/screen.h"

namespace guild::proc {
namespace {

using namespace std::string_view_literals;
using namespace screen;

// The text of the item chosen last.
std::uint8_t g_menu_text[32];
const Var kMenuText = Var::string(g_menu_text, 32);

constexpr std::uint16_t kTextFlags = kHasText | kCompressed;

// The frame of full blocks (rows 1, 4 and 19, the sides between), the title band, the blue
// panel of the items and the small frame around QUIT. Texts are run-length compressed:
// FF c n is n copies of c; a zero byte is transparent.
constexpr Element kElements[] = {
    Paint{.colour = 0x31, .row = 2, .col = 2, .rows = 2, .cols = 31},
    Paint{.colour = 0x1F, .row = 5, .col = 2, .rows = 14, .cols = 31},
    Paint{.colour = 0x07, .row = 5, .col = 2, .rows = 14},
    Paint{.colour = 0x1C, .row = 17, .col = 13, .cols = 10},
    ConstantText{.flags = kTextFlags, .colour = 0x11, .row = 3, .col = 3, .text = "\xFF\x20\x1E"sv},
    ConstantText{.flags = kTextFlags, .colour = 0x10, .row = 1, .col = 1, .text = "\xFF\xDB\x21"sv},
    Repeat{.rows = 2, .elements = 1},
    ConstantText{
        .flags = kTextFlags, .colour = 0x10, .row = 2, .col = 1, .text = "\xDB\xFF\x00\x1F\xDB"sv},
    ConstantText{.flags = kTextFlags, .colour = 0x10, .row = 4, .col = 1, .text = "\xFF\xDB\x21"sv},
    Repeat{.rows = 14, .elements = 1},
    ConstantText{
        .flags = kTextFlags, .colour = 0x10, .row = 5, .col = 1, .text = "\xDB\xFF\x00\x1F\xDB"sv},
    ConstantText{
        .flags = kTextFlags, .colour = 0x10, .row = 19, .col = 1, .text = "\xFF\xDB\x21"sv},
    ConstantText{
        .flags = kTextFlags, .colour = 0x1C, .row = 16, .col = 12, .text = "\xFF\xDB\x0C"sv},
    ConstantText{.flags = kTextFlags,
                 .colour = 0x1C,
                 .row = 17,
                 .col = 12,
                 .text = "\xDB\xFF\x00\x0A\xDB"sv},
    ConstantText{
        .flags = kTextFlags, .colour = 0x1C, .row = 18, .col = 12, .text = "\xFF\xDB\x0C"sv},
    // The title over a band of blanks.
    ConstantText{.flags = kTextFlags, .colour = 0x1F, .row = 2, .col = 3, .text = "\xFF\x20\x1E"sv},
    ConstantText{
        .flags = kHasText, .colour = 0x1F, .row = 2, .col = 10, .text = "Menu of Reports"sv},
    // Fields 1 and 2: stops without a variable; field 3: the menu.
    EntryField{.flags = kFromBeneath, .row = 18, .col = 27},
    EntryField{.flags = kFromBeneath, .row = 18, .col = 27},
    Menu{.flags = kFromBeneath | kSelectReverse | kWrap,
         .row = 18,
         .col = 27,
         .variable = &kMenuText,
         .items = 6},
    // clang-format off
    //        row col  text                     colour select
    menu_item( 6, 10, "Print BY NAME"sv,        0x1F, 0x70),
    menu_item( 8,  8, "Print BY OFFICE HELD"sv, 0x1F, 0x70),
    menu_item(10,  8, "Print BY DATE JOINED"sv, 0x1F, 0x70),
    menu_item(12, 10, "Print BY BIRTHDAY"sv,    0x1F, 0x70),
    menu_item(14,  8, "Choose CLUB to PRINT"sv, 0x1F, 0x70),
    menu_item(17, 16, "QUIT"sv,                 0x1C, 0x70),
    // clang-format on
};

const Screen kScreen{.colour = 0x3F, .rows = 19, .cols = 33, .elements = kElements};

constexpr std::array<std::string_view, 5> kItemProcedures = {
    "RPT_NAME", "RPT_POSITION", "RPT_HIRED", "RPT_BIRTHDAY", "ASK_ORGANZTN",
};

}  // namespace

void REPORTS() {
  app::run_procedure_menu(
      app::ProcedureMenu{.screen = kScreen, .chosen = kMenuText, .procedures = kItemProcedures});
}
GUILD_PROCEDURE("GUILD11", REPORTS);

}  // namespace guild::proc
