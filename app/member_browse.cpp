#include "app/member_browse.h"

#include "app/file_declarations.h"
#include "app/global_data.h"
#include "app/other_operators.h"
#include "app/record_fields.h"
#include "files/record_ops.h"
#include "files/shared_access.h"
#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "runtime/procedures.h"
#include "screen/entry.h"
#include "screen/field_keys.h"

namespace guild::app {
namespace {

constexpr int kStopFirst = 1;
constexpr int kStopLocator = 2;
constexpr int kBar = 3;

// The member form, called with the action code the browse sets.
constexpr const char* kForm = "UPD_GUILD";

// A new member: the record buffer blank, and no current record (a read of record 0), so
// that the form adds instead of overwriting the member read last.
void prepare_new_member() {
  clear_guild_record();
  files::get(GUILD(), 0);
}

}  // namespace

MemberBrowse::MemberBrowse(const MemberBrowseSetup& setup)
    : setup_(setup),
      memory_(setup.row),
      file_(GUILD(), setup.key_number, &clear_guild_record),
      table_(setup_.layout, memory_, file_),
      locator_(setup_.locator),
      shared_(table_, GUILD(), *setup_.layout.row_record, member_fields()) {}

bool MemberBrowse::form_done(int action) {
  set_action(action);
  call_procedure(kForm);
  return app::action() == kActionDone;
}

bool MemberBrowse::read_bar_member() {
  table_.table().get(table_.n());
  if (error_code() != kOk) return false;
  files::get(GUILD(), static_cast<std::int32_t>(to_long(load(*setup_.layout.row_record))));
  return error_code() == kOk;
}

void MemberBrowse::change_or_delete(int action) {
  if (files::shared_open(GUILD())) {
    shared_.change_or_delete(action, [action] { return form_done(action); });
    return;
  }
  if (!form_done(action)) return;
  if (action == kActionDelete) {
    table_.refresh_after_delete();
  } else {
    table_.refresh_on(files::pointer(GUILD()));
  }
}

bool MemberBrowse::wait_on_emptied_page() {
  for (;;) {
    const int k = screen::read_field_key();
    if (k == key::kRefresh) {
      shared_.refill_around_bar();
    } else if (k == key::kIns) {
      prepare_new_member();
      if (form_done(kActionAdd)) table_.refresh_on(files::pointer(GUILD()));
    } else if (k == key::kEsc || k == key::kCtrlEsc) {
      finish();
      return true;
    } else {
      keyboard::bell();
    }
    if (table_.count() > 0) return false;
  }
}

void MemberBrowse::finish() {
  table_.free();
}

void MemberBrowse::add_to_empty_file() {
  prepare_new_member();
  form_done(kActionAdd);
  table_.set_locate(files::pointer(GUILD()));
  table_.fill_first_page();
  if (table_.count() == 0) {
    // Nothing was added: the first stop ends the browse.
    has_records_ = false;
    screen::select_field(kStopFirst);
  } else {
    screen::select_field(kBar);
  }
}

bool MemberBrowse::on_bar(int last) {
  if (last == key::kRefresh) {
    shared_.refill_around_bar();
    if (table_.count() == 0 && wait_on_emptied_page()) return true;
    screen::select_field(kBar);
    return false;
  }
  if (table_.count() == 0) {
    add_to_empty_file();
    return false;
  }
  {
    const files::ReadBracket one_moment(GUILD());
    table_.locate_by_prefix(locator_, last);
  }
  switch (last) {
    case key::kIns:
      prepare_new_member();
      if (form_done(kActionAdd)) table_.refresh_on(files::pointer(GUILD()));
      break;
    case key::kEnter:
    case key::kCtrlEnter: {
      const bool read = read_bar_member();
      if (saved_action_ == kActionPick && last == key::kEnter) {
        // The picked member stays in the record buffer for the caller.
        set_action(kActionDone);
        finish();
        return true;
      }
      if (read || files::shared_open(GUILD())) change_or_delete(kActionChange);
      break;
    }
    case key::kDel:
      if (read_bar_member() || files::shared_open(GUILD())) change_or_delete(kActionDelete);
      break;
    default: {
      const files::ReadBracket one_moment(GUILD());
      table_.navigate(last);
      break;
    }
  }
  // Back onto the bar: the accept would otherwise wrap round to the stops, and the second
  // stop empties the locator between two typed characters.
  screen::select_field(kBar);
  return false;
}

void MemberBrowse::run() {
  saved_action_ = action();
  screen::open_screen(*setup_.screen);
  screen::set_cursor();
  assign(*setup_.layout.row_record, Value::of(1));
  table_.set_n(1);
  has_records_ = true;
  files::cache(files::key_of(GUILD(), setup_.key_number), 0.25);
  {
    // The first page shows one moment of the file.
    const files::ReadBracket one_moment(GUILD());
    if (saved_action_ == kActionPick) {
      // The caller's member goes under the bar; with no record number the first member at or
      // after the key value in the buffer.
      table_.set_locate(files::pointer(GUILD()));
      table_.locate_record();
    } else {
      table_.set_n(1);
      table_.fill_first_page();
    }
  }
  has_records_ = true;

  const Activity activity{std::string(setup_.activity)};
  shared_.restart();
  const screen::WaitPoll poll([this] { return shared_.poll(); });
  for (;;) {
    set_action(saved_action_);
    const screen::Turn turn = screen::accept_turn(kBar);
    if (turn.leave) {
      finish();
      return;
    }
    if (turn.again) continue;
    const int last = turn.last;
    switch (turn.field) {
      case kStopFirst:
        if (last == key::kEsc || !has_records_) {
          finish();
          return;
        }
        break;
      case kStopLocator:
        screen::select_field(last == key::kEsc ? kStopFirst : kBar);
        if (last == key::kEsc) {
          locator_.blank();
          screen::set_cursor();
        } else {
          locator_.set_length(0);
          locator_.place_cursor();
        }
        break;
      case kBar:
        if (on_bar(last)) return;
        break;
      default:
        break;
    }
  }
}

}  // namespace guild::app
