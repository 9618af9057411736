// UPD_CHANGE: the small form that adds (ACTION 1), changes (2) or deletes (3) the
// organization in the record buffer. A name that another organization has already is refused
// before the write; a delete asks for Enter first. ACTION is 0 on return when the file was
// written; Esc and Ctrl-Esc leave it as it was.
#include <cstdint>
#include <string_view>

#include "app/file_declarations.h"
#include "app/global_data.h"
#include "files/record_ops.h"
#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "runtime/procedures.h"
#include "runtime/program_stop.h"
#include "runtime/values.h"
#include "screen/entry.h"
#include "screen/pictures_app.h"
#include "screen/screen.h"

namespace guild::proc {
namespace {

using namespace std::string_view_literals;
using namespace screen;

const Var kOrganization = app::ORG_ORGANIZATION();

constexpr std::uint16_t kTextFlags = kHasText | kCompressed;

const Element kElements[] = {
    // The double-line frame; zero bytes leave the inside alone.
    ConstantText{kTextFlags, 0x40, 1, 1, "\xC9\xFF\xCD\x23\xBB"sv},
    Repeat{0, 0, 4, 1, 1, 0, nullptr, 0, 0, 1},
    ConstantText{kTextFlags, 0x40, 2, 1, "\xBA\xFF\x00\x23\xBA"sv},
    ConstantText{kTextFlags, 0x40, 6, 1, "\xC8\xFF\xCD\x23\xBC"sv},
    // The message line.
    ScreenString{kFromBeneath, 0, 2, 5, 30},
    ConstantText{kHasText | kFromBeneath, 0, 4, 4, "CLUB :"sv},
    // Field 1: a stop; field 2: the name; field 3: the write; field 4: the delete prompt.
    EntryField{kFromBeneath, 0, 2, 35},
    EntryField{kFromBeneath | kOverwrite | kTrimLeading | kSelectReverse, 0, 4, 11, 0, nullptr,
               &pictures::kText25, nullptr, &kOrganization},
    EntryField{kFromBeneath, 0, 4, 36},
    PausePrompt{kFromBeneath, 0, 4, 36, 0, nullptr, nullptr, nullptr, ""sv},
};
constexpr int kMessageElement = 4;

const Screen kScreen{
    0, 0x4F, 6, 37, nullptr, nullptr, nullptr, 0xFF, std::span<const Element>(kElements)};

// True while a Ctrl-Enter pass runs the fields on by itself (the message waits for its end).
bool pass_running() {
  const OpenScreen* open = current_screen();
  const int completed = current_field();
  return completed > 1 && keyboard::last_key() == 0 && open != nullptr && open->current > completed;
}

void set_message(std::string_view text) {
  assign(app::MESSAGE(), Value::of_text(text));
}

// Writes the record as the action code says: 0, or the error code of the write.
int write_record(int action) {
  switch (action) {
    case app::kActionAdd:
      files::add(app::ORGANZTN());
      break;
    case app::kActionChange:
      files::put(app::ORGANZTN());
      break;
    case app::kActionDelete:
      files::erase(app::ORGANZTN());
      break;
    default:
      return kOk;
  }
  return error_code();
}

}  // namespace

void UPD_CHANGE() {
  open_screen(kScreen);
  set_cursor();
  display_fields();
  // The key that called the form (Ctrl-Enter on the list's bar among them) is not a key of
  // the form: left as the last key it would complete the form at once.
  keyboard::set_last_key(0);
  for (;;) {
    set_message(center(load(app::MESSAGE()).text, 30));
    if (!pass_running()) set_screen_value(&kElements[kMessageElement], load(app::MESSAGE()));
    alert();
    alert(key::kCtrlEnter);
    alert(key::kCtrlEsc);
    const int field = accept();
    const int last = keyboard::last_key();
    if (last == key::kCtrlEsc) return;
    const int action = app::action();
    switch (action) {
      case app::kActionAdd:
        set_message("Record will be Added");
        break;
      case app::kActionChange:
        set_message("Record will be Changed");
        break;
      case app::kActionDelete:
        set_message("Press Enter to Delete");
        break;
      default:
        break;
    }
    if (last == key::kCtrlEnter) {
      complete_all_from_saved();
      continue;
    }
    switch (field) {
      case 1:
        if (last == key::kEsc) return;
        if (action == app::kActionDelete) select_field(4);
        break;
      case 2:
        if (files::duplicate(files::key_of(app::ORGANZTN(), app::kOrgByOrganztn)) != 0) {
          set_message("CREATES DUPLICATE ENTRY");
          select_field(2);
          keyboard::bell();
        }
        break;
      case 3: {
        const int code = write_record(action);
        if (code == kDuplicateKey) {
          set_message(error_text());
          select_field(2);
          break;
        }
        if (code != kOk) stop(error_text());
        app::set_action(app::kActionDone);
        return;
      }
      case 4:
        // Enter confirms; so does a Ctrl-Enter, which reaches this field as a pass (last
        // key 0).
        if (last == key::kEnter || last == 0) {
          select_field(3);
        } else {
          keyboard::bell();
        }
        break;
      default:
        break;
    }
  }
}
GUILD_PROCEDURE("GUILD", UPD_CHANGE);

}  // namespace guild::proc
