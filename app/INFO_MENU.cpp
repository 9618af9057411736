// INFO_MENU: the main menu. A full-screen window of nine items with today's date; the chosen
// item's procedure runs over it and the menu comes back on the item chosen last. Quit, Esc
// and Ctrl-Esc return to the main program.
#include <array>
#include <string_view>

#include "app/pictures.h"
#include "app/procedure_menu.h"
#include "runtime/procedures.h"
#include "runtime/values.h"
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
const Element kElements[] = {
    Paint{0, 0x1F, 2, 6, 1, 72},
    Paint{0, 0x1F, 3, 6, 22, 73},
    Paint{0, 0x17, 25, 10, 1, 69},
    Paint{0, 0x11, 6, 30, 1, 28},
    // Left and top shading.
    ConstantText{kTextFlags, 0x3F, 1, 1, "\xFF\xB2\x42"sv},
    Repeat{0, 0, 24, 1, 1, 0, nullptr, 0, 0, 1},
    ConstantText{kTextFlags, 0x3F, 2, 1, "\xFF\xB2\x05"sv},
    ConstantText{kTextFlags, 0x1F, 1, 67, "\xFF\xB2\x0C"sv},
    // The solid band over rows 2-4, the sides of the menu box and its bottom on row 24.
    Repeat{0, 0, 3, 1, 1, 0, nullptr, 0, 0, 1},
    ConstantText{kTextFlags, 0x3F, 2, 28, "\xFF\xDB\x1F"sv},
    Repeat{0, 0, 19, 1, 1, 0, nullptr, 0, 0, 1},
    ConstantText{kTextFlags, 0x3F, 5, 28, "\xDB\xFF\x00\x1D\xDB"sv},
    ConstantText{kTextFlags, 0x3F, 24, 28, "\xFF\xDB\x1F"sv},
    // The single-line box around Quit.
    ConstantText{kTextFlags, 0x17, 21, 39, "\xDA\xFF\xC4\x08\xBF"sv},
    ConstantText{kTextFlags, 0x17, 22, 39, "\xB3\xFF\x00\x08\xB3"sv},
    ConstantText{kTextFlags, 0x1F, 23, 39, "\xC0\xFF\xC4\x08\xD9"sv},
    // The shadow along the bottom.
    ConstantText{kTextFlags, 0x17, 25, 7, "\xFF\xB0\x47"sv},
    // The instructions, in the colour beneath.
    ConstantText{kHasText | kFromBeneath, 0, 7, 9, "Use arrow keys"sv},
    ConstantText{kHasText | kFromBeneath, 0, 9, 11, "to highlight"sv},
    ConstantText{kHasText | kFromBeneath, 0, 11, 13, "selection"sv},
    ConstantText{kHasText | kFromBeneath, 0, 13, 12, "Press ENTER"sv},
    ConstantText{kHasText | kFromBeneath, 0, 7, 24, "\x18\x00\x19"sv},
    // Today's date.
    FormattedValue{0, 0x1F, 4, 65, &pictures::kDate},
    // Fields 1 and 2: stops without a variable; field 3: the menu.
    EntryField{kFromBeneath, 0, 4, 73},
    EntryField{kFromBeneath, 0, 4, 73},
    Menu{kFromBeneath | kWrap | kSelectReverse, 0, 4, 73, 0, nullptr, nullptr, nullptr, &kMenuText,
         9},
    MenuItem{kHasText, 0x1F, 6, 36, 0x70, nullptr, nullptr, 0, "Show BY NAME"sv},
    MenuItem{kHasText, 0x1F, 8, 33, 0x70, nullptr, nullptr, 0, "Show BY OFFICE HELD"sv},
    MenuItem{kHasText, 0x1F, 10, 33, 0x70, nullptr, nullptr, 0, "Show BY DATE JOINED"sv},
    MenuItem{kHasText, 0x1F, 12, 34, 0x70, nullptr, nullptr, 0, "Show BY BIRTHDAY"sv},
    MenuItem{kHasText, 0x1F, 14, 30, 0x70, nullptr, nullptr, 0, "Show BY CLUB (ORGANIZATION)"sv},
    MenuItem{kHasText, 0x1F, 16, 31, 0x70, nullptr, nullptr, 0, "Update CLUB (ORGANIZATION)"sv},
    MenuItem{kHasText, 0x1F, 18, 33, 0x70, nullptr, nullptr, 0, "PRINT MAILING LABELS"sv},
    MenuItem{kHasText, 0x1F, 20, 37, 0x70, nullptr, nullptr, 0, "PRINT REPORTS"sv},
    MenuItem{kHasText, 0x1F, 22, 42, 0x70, nullptr, nullptr, 0, "Quit"sv},
};
constexpr int kDateElement = 22;

const Screen kScreen{
    0x0040, 0x3F, 25, 78, &kOne, &kOne, nullptr, 0xFF, std::span<const Element>(kElements)};

constexpr std::array<std::string_view, 8> kItemProcedures = {
    "SHO_NAME", "SHO_POSITION", "SHO_HIRED", "SHO_BIRTH",
    "SHO_CLUB", "FIND_CLUB",    "LABELS",    "REPORTS",
};

}  // namespace

void INFO_MENU() {
  app::run_procedure_menu(app::ProcedureMenu{
      .screen = kScreen, .chosen = kMenuText, .procedures = kItemProcedures, .refresh = [] {
        set_screen_value(&kElements[kDateElement], Value::of(today()));
      }});
}
GUILD_PROCEDURE("GUILD19", INFO_MENU);

}  // namespace guild::proc
