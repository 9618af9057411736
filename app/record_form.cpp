#include "app/record_form.h"

#include "app/global_data.h"
#include "files/record_ops.h"
#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "runtime/program_stop.h"
#include "runtime/values.h"
#include "screen/entry.h"

namespace guild::app {
namespace {

using namespace screen;

// True while a Ctrl-Enter pass runs the fields on by itself (the message waits for its end).
bool pass_running() {
  const OpenScreen* open = current_screen();
  const int completed = current_field();
  return completed > 1 && keyboard::last_key() == key::kNone && open != nullptr &&
         open->current > completed;
}

void set_message(std::string_view text) {
  assign(MESSAGE(), Value::of_text(text));
}

void set_message_for_action() {
  switch (action()) {
    case kActionAdd:
      set_message("Record will be Added");
      break;
    case kActionChange:
      set_message("Record will be Changed");
      break;
    case kActionDelete:
      set_message("Press Enter to Delete");
      break;
    default:
      break;
  }
}

// Writes the record by the action code. True when the form is done; false when the write
// would duplicate a key and the operator goes back to change the value.
bool write_record(const RecordForm& form) {
  switch (action()) {
    case kActionAdd:
      files::add(form.file);
      break;
    case kActionChange:
      files::put(form.file);
      break;
    case kActionDelete:
      files::erase(form.file);
      break;
    default:
      // No write is named by any other code: nothing changed, so ACTION stays as it was.
      return true;
  }
  if (error_code() == kDuplicateKey) {
    set_message(error_text());
    select_field(form.back_field);
    return false;
  }
  if (error_code() != kOk) {
    // The operator may go on from the stop window; nothing was written, so ACTION keeps the
    // code the form was called with.
    stop(error_text());
    return true;
  }
  set_action(kActionDone);
  return true;
}

}  // namespace

void run_record_form(const RecordForm& form) {
  open_screen(form.screen);
  set_cursor();
  display_fields();
  // The key that called the form (Ctrl-Enter on a list's bar, Esc left by a pick list) is not
  // one of its own: left as the last key, it would complete or end the form at once.
  keyboard::set_last_key(key::kNone);
  for (;;) {
    set_message(center(load(MESSAGE()).text, 30));
    if (!pass_running()) {
      set_screen_value(&form.message, load(MESSAGE()));
      if (form.refresh != nullptr) form.refresh();
    }
    // Ctrl-Enter takes what was typed in every field, then runs through the remaining fields
    // as if Enter were pressed in each: the checks run and the save stop writes the record.
    const screen::Turn turn = screen::accept_turn();
    if (turn.leave) return;
    set_message_for_action();
    if (turn.again) continue;
    const int field = turn.field, last = turn.last;
    if (field == form.first_stop) {
      if (last == key::kEsc) return;
      if (action() == kActionDelete) select_field(form.delete_prompt);
    } else if (field == form.save_stop) {
      if (write_record(form)) return;
    } else if (field == form.delete_prompt) {
      // Enter confirms; so does Ctrl-Enter, whose pass reaches the prompt with no key.
      if (last == key::kEnter || last == key::kNone) {
        select_field(form.save_stop);
      } else {
        keyboard::bell();
      }
    } else if (form.check != nullptr) {
      form.check(field);
    }
  }
}

}  // namespace guild::app
