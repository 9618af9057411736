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
constexpr Element kElements[] = {
    // The frame of full blocks; column 56 of rows 19 and 20 in 40h.
    ConstantText{.flags = kTextFlags, .colour = 0x30, .row = 1, .col = 1, .text = "\xFF\xDB\x38"sv},
    ConstantText{
        .flags = kTextFlags, .colour = 0x30, .row = 22, .col = 1, .text = "\xFF\xDB\x38"sv},
    Repeat{.rows = 20, .elements = 1},
    ConstantText{.flags = kHasText, .colour = 0x30, .row = 2, .col = 1, .text = "\xDB"sv},
    Repeat{.rows = 17, .elements = 1},
    ConstantText{.flags = kHasText, .colour = 0x30, .row = 2, .col = 56, .text = "\xDB"sv},
    Repeat{.rows = 2, .elements = 1},
    ConstantText{.flags = kHasText, .colour = 0x40, .row = 19, .col = 56, .text = "\xDB"sv},
    ConstantText{.flags = kHasText, .colour = 0x30, .row = 21, .col = 56, .text = "\xDB"sv},
    // The inside in 1Fh, the dark bar over the title, the title.
    Repeat{.rows = 20, .elements = 1},
    ConstantText{.flags = kTextFlags, .colour = 0x1F, .row = 2, .col = 2, .text = "\xFF\x20\x36"sv},
    ConstantText{
        .flags = kTextFlags, .colour = 0x11, .row = 6, .col = 17, .text = "\xFF\x20\x19"sv},
    ConstantText{
        .flags = kHasText, .colour = 0x1F, .row = 7, .col = 18, .text = "PRINT MAILING LABELS"sv},
    // The panel of the items, its top row in 77h.
    ConstantText{
        .flags = kTextFlags, .colour = 0x77, .row = 9, .col = 14, .text = "\xFF\x20\x21"sv},
    Repeat{.rows = 11, .elements = 1},
    ConstantText{
        .flags = kTextFlags, .colour = 0x70, .row = 10, .col = 14, .text = "\xFF\x20\x21"sv},
    // The double-line box around QUIT, cut out of the panel.
    ConstantText{.flags = kTextFlags,
                 .colour = 0x40,
                 .row = 16,
                 .col = 25,
                 .text = "\xC9\xFF\xCD\x06\xBB"sv},
    ConstantText{.flags = kTextFlags,
                 .colour = 0x40,
                 .row = 17,
                 .col = 25,
                 .text = "\xBA\xFF\x20\x06\xBA"sv},
    ConstantText{.flags = kTextFlags,
                 .colour = 0x40,
                 .row = 18,
                 .col = 25,
                 .text = "\xC8\xFF\xCD\x06\xBC"sv},
    // Fields 1 and 2: stops without a variable; field 3: the menu.
    EntryField{.flags = kFromBeneath, .row = 21, .col = 5},
    EntryField{.flags = kFromBeneath, .row = 21, .col = 5},
    Menu{.flags = kFromBeneath | kSelectReverse | kWrap,
         .row = 21,
         .col = 5,
         .variable = &kMenuText,
         .items = 4},
    // clang-format off
    //        row col  text                              colour select flags
    menu_item(10, 17, "LABELS BY ALPHABETICAL ORDER"sv,  0x70, 0x70, kItemFlags),
    menu_item(12, 16, " LABELS BY ZIPCODE ORDER     "sv, 0x70, 0x70, kItemFlags),
    menu_item(14, 17, "LABELS BY CLUB (ORGANIZATION)"sv, 0x70, 0x70, kItemFlags),
    menu_item(17, 27, "QUIT"sv,                          0x40, 0x40, kItemFlags),
    // clang-format on
};

// No position of its own: placed next to the main-menu item just chosen.
const Screen kScreen{.colour = 0x30, .rows = 22, .cols = 56, .elements = kElements};

constexpr std::array<std::string_view, 3> kItemProcedures = {"NAME_LABEL", "AREA_LABELS",
                                                             "ASK_GUILD"};

}  // namespace

void LABELS() {
  app::run_procedure_menu(
      app::ProcedureMenu{.screen = kScreen, .chosen = kMenuText, .procedures = kItemProcedures});
}
GUILD_PROCEDURE("GUILD21", LABELS);

}  // namespace guild::proc
