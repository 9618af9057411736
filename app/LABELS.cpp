// LABELS: the labels menu. A window of three kinds of mailing labels (name order, ZIP-code
// order, one organization) and QUIT; the chosen item's procedure runs over it and the menu
// comes back on the item chosen last. QUIT, Esc and Ctrl-Esc return to the main menu.
#include <array>
#include <string_view>

#include "app/procedure_menu.h"
#include "runtime/procedures.h"
#include "runtime/values.h"
#include "screen/screen.h"

namespace guild::proc {
namespace {

using namespace std::string_view_literals;
using namespace screen;

// The text of the item chosen last; the menu opens on it.
std::uint8_t g_menu_text[32];
const Var kMenuText = Var::string(g_menu_text, 32);

constexpr std::uint16_t kTextFlags = kHasText | kCompressed;
constexpr std::uint16_t kItemFlags = kHasText | kSelectReverse;

// Texts are run-length compressed: FF c n is n copies of c; a zero byte is transparent.
const Element kElements[] = {
    // The frame of full blocks; column 56 of rows 19 and 20 in 40h.
    ConstantText{kTextFlags, 0x30, 1, 1, "\xFF\xDB\x38"sv},
    ConstantText{kTextFlags, 0x30, 22, 1, "\xFF\xDB\x38"sv},
    Repeat{0, 0, 20, 1, 1, 0, nullptr, 0, 0, 1},
    ConstantText{kHasText, 0x30, 2, 1, "\xDB"sv},
    Repeat{0, 0, 17, 1, 1, 0, nullptr, 0, 0, 1},
    ConstantText{kHasText, 0x30, 2, 56, "\xDB"sv},
    Repeat{0, 0, 2, 1, 1, 0, nullptr, 0, 0, 1},
    ConstantText{kHasText, 0x40, 19, 56, "\xDB"sv},
    ConstantText{kHasText, 0x30, 21, 56, "\xDB"sv},
    // The inside in 1Fh, the dark bar over the title, the title.
    Repeat{0, 0, 20, 1, 1, 0, nullptr, 0, 0, 1},
    ConstantText{kTextFlags, 0x1F, 2, 2, "\xFF\x20\x36"sv},
    ConstantText{kTextFlags, 0x11, 6, 17, "\xFF\x20\x19"sv},
    ConstantText{kHasText, 0x1F, 7, 18, "PRINT MAILING LABELS"sv},
    // The panel of the items, its top row in 77h.
    ConstantText{kTextFlags, 0x77, 9, 14, "\xFF\x20\x21"sv},
    Repeat{0, 0, 11, 1, 1, 0, nullptr, 0, 0, 1},
    ConstantText{kTextFlags, 0x70, 10, 14, "\xFF\x20\x21"sv},
    // The double-line box around QUIT, cut out of the panel.
    ConstantText{kTextFlags, 0x40, 16, 25, "\xC9\xFF\xCD\x06\xBB"sv},
    ConstantText{kTextFlags, 0x40, 17, 25, "\xBA\xFF\x20\x06\xBA"sv},
    ConstantText{kTextFlags, 0x40, 18, 25, "\xC8\xFF\xCD\x06\xBC"sv},
    // Fields 1 and 2: stops without a variable; field 3: the menu.
    EntryField{kFromBeneath, 0, 21, 5},
    EntryField{kFromBeneath, 0, 21, 5},
    Menu{kFromBeneath | kSelectReverse | kWrap, 0, 21, 5, 0, nullptr, nullptr, nullptr, &kMenuText,
         4},
    MenuItem{kItemFlags, 0x70, 10, 17, 0x70, nullptr, nullptr, 0, "LABELS BY ALPHABETICAL ORDER"sv},
    MenuItem{kItemFlags, 0x70, 12, 16, 0x70, nullptr, nullptr, 0,
             " LABELS BY ZIPCODE ORDER     "sv},
    MenuItem{kItemFlags, 0x70, 14, 17, 0x70, nullptr, nullptr, 0,
             "LABELS BY CLUB (ORGANIZATION)"sv},
    MenuItem{kItemFlags, 0x40, 17, 27, 0x40, nullptr, nullptr, 0, "QUIT"sv},
};

// No position of its own: placed next to the main-menu item just chosen.
const Screen kScreen{
    0x0040, 0x30, 22, 56, nullptr, nullptr, nullptr, 0xFF, std::span<const Element>(kElements)};

constexpr std::array<std::string_view, 3> kItemProcedures = {"NAME_LABEL", "AREA_LABELS",
                                                             "ASK_GUILD"};

}  // namespace

void LABELS() {
  app::run_procedure_menu(
      app::ProcedureMenu{.screen = kScreen, .chosen = kMenuText, .procedures = kItemProcedures});
}
GUILD_PROCEDURE("GUILD21", LABELS);

}  // namespace guild::proc
