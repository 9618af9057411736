// ASK_GUILD: the prompt before the labels of one organization. It asks for the club or
// organization's name (the member record's club field); a name that is not in the
// organization file pops up the organization list to pick one. Enter prints the labels and
// asks for the next name; Esc in the untouched name field or Ctrl-Esc leaves.
#include <cstdint>
#include <string_view>

#include "app/file_declarations.h"
#include "app/global_data.h"
#include "files/record_ops.h"
#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "runtime/procedures.h"
#include "runtime/values.h"
#include "screen/entry.h"
#include "screen/pictures_app.h"
#include "screen/screen.h"

namespace guild::proc {
namespace {

using namespace std::string_view_literals;
using namespace screen;

// The member record's club field, the variable of field 2.
const Var& club() {
  static const Var v = app::GLD_CLUB();
  return v;
}

// ACTION as the caller left it, put back after the pick list.
std::uint8_t g_saved_action[4];
const Var kSavedAction = Var::long_(g_saved_action);

constexpr std::uint16_t kTextFlags = kHasText | kCompressed;

const std::span<const Element> elements() {
  static const Element kElements[] = {
      Paint{0, 0x3B, 2, 2, 4, 42},
      Paint{0, 0x3B, 2, 44, 3, 13},
      Paint{0, 0x70, 1, 1, 1, 1},
      // The double-line frame with its divider on row 5.
      ConstantText{kTextFlags, 0x1F, 1, 1, "\xC9\xFF\xCD\x36\xBB"sv},
      Repeat{0, 0, 3, 1, 1, 0, nullptr, 0, 0, 1},
      ConstantText{kTextFlags, 0x1F, 2, 1, "\xBA\xFF\x00\x36\xBA"sv},
      ConstantText{kTextFlags, 0x1F, 5, 1, "\xCC\xFF\xCD\x36\xB9"sv},
      Repeat{0, 0, 3, 1, 1, 0, nullptr, 0, 0, 1},
      ConstantText{kTextFlags, 0x1F, 6, 1, "\xBA\xFF\x00\x36\xBA"sv},
      ConstantText{kTextFlags, 0x1F, 9, 1, "\xC8\xFF\xCD\x36\xBC"sv},
      // The question and the hint.
      ConstantText{kTextFlags, 0x1F, 3, 2, " Print Labels for which CLUB\xFF\x20\x1A"sv},
      ConstantText{kTextFlags, 0x1F, 4, 2, "\xFF\x20\x07or ORGANIZATION ?\xFF\x20\x04"sv},
      ConstantText{kHasText, 0x0F, 7, 7, "Type in any letter & ENTER for Pop-Up Table "sv},
      // Field 1: a stop; field 2: the name; field 3: a stop.
      EntryField{kFromBeneath, 0, 7, 51},
      EntryField{kOverwrite | kTrimLeading | kSelectReverse, 0x1F, 4, 30, 0, nullptr,
                 &pictures::kText25, nullptr, &club()},
      EntryField{kFromBeneath, 0, 4, 55},
  };
  return std::span<const Element>(kElements);
}

const Screen& prompt_screen() {
  // No position of its own: placed next to the menu item just chosen.
  static const Screen s{0x0040, 0x0B, 9, 56, nullptr, nullptr, nullptr, 0xFF, elements()};
  return s;
}

constexpr int kNameField = 2;

// True when the organization file holds the name now in the club field (exact key match).
bool organization_exists() {
  assign(app::ORG_ORGANIZATION(), club());
  files::get(app::ORGANZTN(), files::key_of(app::ORGANZTN(), app::kOrgByOrganztn));
  return clip(error_text()).empty();
}

}  // namespace

void ASK_GUILD() {
  open_screen(prompt_screen());
  set_cursor();
  display_fields();
  for (;;) {
    alert();
    alert(key::kCtrlEnter);
    alert(key::kCtrlEsc);
    const int field = accept();
    const int last = keyboard::last_key();
    if (last == key::kCtrlEsc) return;
    if (last == key::kCtrlEnter) {
      // Take what was typed as accepted and complete the rest as Enter would.
      complete_all_from_saved();
      continue;
    }
    switch (field) {
      case 1:
        if (last == key::kEsc) return;
        break;
      case kNameField: {
        if (clip(load(club()).text).empty()) break;
        if (organization_exists()) {
          // The organization as stored (the typed name may differ in letter case): the labels
          // compare the members' clubs with it.
          assign(club(), app::ORG_ORGANIZATION());
          display_fields(kNameField);
          break;
        }
        assign(kSavedAction, app::ACTION());
        app::set_action(app::kActionPick);
        call_procedure("FIND_CLUB");
        if (app::action() != app::kActionDone) {
          // Nothing picked: ask for the name again.
          select_field(kNameField);
        } else {
          assign(club(), app::ORG_ORGANIZATION());
          display_fields(kNameField);
        }
        assign(app::ACTION(), kSavedAction);
        break;
      }
      case 3:
        if (app::action() == app::kActionDelete) {
          app::set_action(app::kActionDone);
          return;
        }
        app::set_action(app::kActionChange);
        call_procedure("PRNT_GUILD");
        if (app::action() == app::kActionDone) return;
        // The labels leave ACTION at 2: ask for the next organization.
        select_field(kNameField);
        break;
      default:
        break;
    }
  }
}
GUILD_PROCEDURE("GUILD22", ASK_GUILD);

}  // namespace guild::proc
