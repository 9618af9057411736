#include "app/record_form.h"

#include "app/global_data.h"
#include "app/maintenance_park.h"
#include "app/other_operators.h"
#include "app/table_watch.h"
#include "files/record_ops.h"
#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "runtime/program_stop.h"
#include "runtime/values.h"
#include "screen/entry.h"
#include "screen/field_keys.h"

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

// What a form of a shared folder keeps of the record it opened: the image the save is
// checked against, and what the message line says about another operator's change.
struct SharedState {
  explicit SharedState(files::FileDecl& file)
      : watch(file),
        record(static_cast<std::uint32_t>(files::pointer(file))),
        image(record != 0 && files::shared_open(file) ? files::image_of_current(file)
                                                      : files::RecordImage{}) {}
  TableWatch watch;
  std::uint32_t record;
  files::RecordImage image;
  std::string notice;
};

// A notice about the others on the message line; it stays there until the save.
void show_notice(const RecordForm& form, SharedState& shared, std::string_view notice) {
  shared.notice = center(notice, 30);
  set_message(shared.notice);
  screen::set_screen_value(&form.message, load(MESSAGE()));
}

// The poll: when the table changed, the form's record is read again (the operator's values
// kept) to tell whether it was this one that changed or went.
void look_at_record(const RecordForm& form, SharedState& shared) {
  if (!shared.watch.due()) return;
  // Maintenance waits for the form: the operator parks once it returns.
  const std::string maintenance = maintenance_notice();
  if (!maintenance.empty()) {
    show_notice(form, shared, maintenance);
    return;
  }
  if (shared.record == 0 || !files::changed_by_others(form.file)) return;
  files::FileDecl& file = form.file;
  const BufferBytes yours = BufferBytes::of(file);
  const int saved_error = error_code();
  std::string notice;
  if (!files::record_live(file, shared.record)) {
    notice = "DELETED BY " + deleted_by(file, shared.record, shared.image);
  } else {
    files::load_image_into_buffer(file, shared.image);
    const BufferBytes before = BufferBytes::of(file);
    files::get(file, static_cast<std::int32_t>(shared.record));
    if (error_code() != kOk) {
      notice = "DELETED BY " + deleted_by(file, shared.record, shared.image);
    } else if (!(BufferBytes::of(file) == before)) {
      notice = "CHANGED BY ANOTHER OPERATOR";
    }
  }
  yours.put_back(file);
  files::set_image(file, shared.image);
  set_error_code(saved_error);
  if (!notice.empty()) show_notice(form, shared, notice);
}

// The write was refused because another operator changed or deleted the record. True when
// the form is done; false when it goes on (the fields as the window left them).
bool after_refused_write(const RecordForm& form, SharedState& shared, int code) {
  files::FileDecl& file = form.file;
  shared.notice.clear();
  if (action() == kActionDelete) {
    if (code == kDeletedByOther) {
      tell_already_deleted(file, form.noun, shared.record, shared.image);
      set_action(kActionDone);
      return true;
    }
    // Deleted as it is now, or kept: Esc leaves the form with nothing written.
    if (!confirm_delete_changed(file, form.fields, shared.image)) return true;
    select_field(form.save_stop);
    return false;
  }
  if (code == kDeletedByOther) {
    if (!offer_add_after_delete(file, form.noun, shared.record, shared.image)) return true;
    // The form's values as a new record: an add, with the add's checks at the save stop.
    set_action(kActionAdd);
    files::get(file, 0);
    shared.record = 0;
    shared.image = {};
    set_message_for_action();
    select_field(form.save_stop);
    return false;
  }
  resolve_changed_save(file, form.fields, shared.image);
  display_fields();
  set_message_for_action();
  select_field(form.back_field);
  return false;
}

// Writes the record by the action code. True when the form is done; false when the write
// would duplicate a key and the operator goes back to change the value, or another
// operator's change sent the operator back into the form.
bool write_record(const RecordForm& form, SharedState& shared) {
  const bool shared_file = files::shared_open(form.file);
  if (shared_file && action() != kActionAdd) files::set_image(form.file, shared.image);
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
  if (shared_file && (error_code() == kChangedByOther || error_code() == kDeletedByOther)) {
    return after_refused_write(form, shared, error_code());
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

// What the operator list shows while the form is open: "FORM GUILD #17", "ADD GUILD".
std::string form_activity(const RecordForm& form, std::uint32_t record) {
  const std::string& table = form.file.label;
  if (action() == kActionAdd || record == 0) return "ADD " + table;
  const char* verb = action() == kActionDelete ? "DELETE " : "FORM ";
  return verb + table + " #" + std::to_string(record);
}

}  // namespace

void run_record_form(const RecordForm& form) {
  const FormOpen form_open;
  SharedState shared(form.file);
  const Activity activity(form_activity(form, shared.record));
  const screen::WaitPoll poll([&form, &shared] {
    look_at_record(form, shared);
    return 0;
  });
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
    if (!shared.notice.empty()) set_message(shared.notice);
    if (turn.again) continue;
    const int field = turn.field, last = turn.last;
    if (field == form.first_stop) {
      if (last == key::kEsc) return;
      if (action() == kActionDelete) select_field(form.delete_prompt);
    } else if (field == form.save_stop) {
      if (write_record(form, shared)) return;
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
