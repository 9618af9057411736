#include "app/listing_prompt.h"

#include <deque>
#include <string>

#include "app/file_declarations.h"
#include "app/global_data.h"
#include "app/pictures.h"
#include "files/record_ops.h"
#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "runtime/procedures.h"
#include "runtime/values.h"
#include "screen/entry.h"

namespace guild::app {
namespace {

using namespace std::string_view_literals;
using namespace screen;

constexpr std::uint16_t kTextFlags = kHasText | kCompressed;

const Var& club_field() {
  static const Var club = GLD_CLUB();
  return club;
}

// The title row: the title and blanks up to column 55.
std::string title_row(std::string_view title) {
  std::string row(title);
  row.resize(54, ' ');
  return row;
}

}  // namespace

OrganizationPrompt::OrganizationPrompt(std::string_view title)
    : elements{
          // Paints under the upper half; the corner cell.
          Paint{0, 0x3B, 2, 2, 4, 42},
          Paint{0, 0x3B, 2, 44, 3, 13},
          Paint{0, 0x70, 1, 1, 1, 1},
          // The double-line frame with its middle bar at row 5.
          ConstantText{kTextFlags, 0x1F, 1, 1, "\xC9\xFF\xCD\x36\xBB"sv},
          Repeat{0, 0, 3, 1, 1, 0, nullptr, 0, 0, 1},
          ConstantText{kTextFlags, 0x1F, 2, 1, "\xBA\xFF\x00\x36\xBA"sv},
          ConstantText{kTextFlags, 0x1F, 5, 1, "\xCC\xFF\xCD\x36\xB9"sv},
          Repeat{0, 0, 3, 1, 1, 0, nullptr, 0, 0, 1},
          ConstantText{kTextFlags, 0x1F, 6, 1, "\xBA\xFF\x00\x36\xBA"sv},
          ConstantText{kTextFlags, 0x1F, 9, 1, "\xC8\xFF\xCD\x36\xBC"sv},
          // The question and the hint.
          ConstantText{kHasText, 0x1F, 3, 2, {}},
          ConstantText{kHasText, 0x1F, 4, 2, "       or ORGANIZATION ?    "sv},
          ConstantText{kHasText, 0x0F, 7, 7, "Type in any letter & ENTER for Pop-Up Table "sv},
          // Field 1: a stop; field 2: the name; field 3: a stop that prints.
          EntryField{0, 0, 7, 51},
          EntryField{kSelectReverse | kTrimLeading | kOverwrite, 0x1F, 4, 30, 0, nullptr,
                     &pictures::kText25, nullptr, &club_field()},
          EntryField{0, 0, 4, 55},
      } {
  static std::deque<std::string> titles;  // the title texts, kept for the whole run (never moved)
  titles.push_back(title_row(title));
  std::get<ConstantText>(elements[10]).text = titles.back();
  screen = Screen{
      0x0040, 0x0B, 9, 56, nullptr, nullptr, nullptr, 0xFF, std::span<const Element>(elements)};
}

void run_organization_prompt(const OrganizationPrompt& prompt, std::string_view print_procedure) {
  const Var club = GLD_CLUB();
  const Var organization = ORG_ORGANIZATION();
  open_screen(prompt.screen);
  set_cursor();
  display_fields();
  for (;;) {
    const int field = accept_with_ctrl_keys();
    const int last = keyboard::last_key();
    if (last == key::kCtrlEsc) return;
    if (last == key::kCtrlEnter) {
      // Take what was typed as accepted and complete every field, as Enter would.
      complete_all_from_saved();
      continue;
    }
    switch (field) {
      case 1:
        if (last == key::kEsc) return;
        break;
      case 2: {
        if (clip(load(club).text).empty()) break;
        assign(organization, club);
        files::get(ORGANZTN(), files::key_of(ORGANZTN(), kOrgByOrganztn));
        if (error_code() == 0) {
          // The organization as stored: the roster compares the members' clubs with it.
          assign(club, organization);
          display_fields(2);
          break;
        }
        const int saved_action = action();
        set_action(kActionPick);
        call_procedure("FIND_CLUB");
        if (action() != kActionDone) {
          select_field(2);
        } else {
          assign(club, organization);
          display_fields(2);
        }
        set_action(saved_action);
        break;
      }
      case 3:
        if (action() == kActionDelete) {
          set_action(kActionDone);
          return;
        }
        set_action(kActionChange);
        call_procedure(print_procedure);
        if (action() == kActionDone) return;
        select_field(2);
        break;
      default:
        break;
    }
  }
}

}  // namespace guild::app
