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
const Element kElements[] = {
    Paint{0, 0x31, 2, 2, 2, 31},
    Paint{0, 0x1F, 5, 2, 14, 31},
    Paint{0, 0x07, 5, 2, 14, 1},
    Paint{0, 0x1C, 17, 13, 1, 10},
    ConstantText{kTextFlags, 0x11, 3, 3, "\xFF\x20\x1E"sv},
    ConstantText{kTextFlags, 0x10, 1, 1, "\xFF\xDB\x21"sv},
    Repeat{0, 0, 2, 1, 1, 0, nullptr, 0, 0, 1},
    ConstantText{kTextFlags, 0x10, 2, 1, "\xDB\xFF\x00\x1F\xDB"sv},
    ConstantText{kTextFlags, 0x10, 4, 1, "\xFF\xDB\x21"sv},
    Repeat{0, 0, 14, 1, 1, 0, nullptr, 0, 0, 1},
    ConstantText{kTextFlags, 0x10, 5, 1, "\xDB\xFF\x00\x1F\xDB"sv},
    ConstantText{kTextFlags, 0x10, 19, 1, "\xFF\xDB\x21"sv},
    ConstantText{kTextFlags, 0x1C, 16, 12, "\xFF\xDB\x0C"sv},
    ConstantText{kTextFlags, 0x1C, 17, 12, "\xDB\xFF\x00\x0A\xDB"sv},
    ConstantText{kTextFlags, 0x1C, 18, 12, "\xFF\xDB\x0C"sv},
    // The title over a band of blanks.
    ConstantText{kTextFlags, 0x1F, 2, 3, "\xFF\x20\x1E"sv},
    ConstantText{kHasText, 0x1F, 2, 10, "Menu of Reports"sv},
    // Fields 1 and 2: stops without a variable; field 3: the menu.
    EntryField{kFromBeneath, 0, 18, 27},
    EntryField{kFromBeneath, 0, 18, 27},
    Menu{kFromBeneath | kSelectReverse | kWrap, 0, 18, 27, 0, nullptr, nullptr, nullptr, &kMenuText,
         6},
    MenuItem{kHasText, 0x1F, 6, 10, 0x70, nullptr, nullptr, 0, "Print BY NAME"sv},
    MenuItem{kHasText, 0x1F, 8, 8, 0x70, nullptr, nullptr, 0, "Print BY OFFICE HELD"sv},
    MenuItem{kHasText, 0x1F, 10, 8, 0x70, nullptr, nullptr, 0, "Print BY DATE JOINED"sv},
    MenuItem{kHasText, 0x1F, 12, 10, 0x70, nullptr, nullptr, 0, "Print BY BIRTHDAY"sv},
    MenuItem{kHasText, 0x1F, 14, 8, 0x70, nullptr, nullptr, 0, "Choose CLUB to PRINT"sv},
    MenuItem{kHasText, 0x1C, 17, 16, 0x70, nullptr, nullptr, 0, "QUIT"sv},
};

const Screen kScreen{
    0x0040, 0x3F, 19, 33, nullptr, nullptr, nullptr, 0xFF, std::span<const Element>(kElements)};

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
