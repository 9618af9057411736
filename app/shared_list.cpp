/*
 * Keeps a list on screen in step with a file that other operators may be changing. A change seen
 * by the poll stays pending until a refill clears it. An edit runs from a check of the bar's
 * record through its hold and the form to a page refresh that depends on what the form did.
 */
#include "app/shared_list.h"

#include "app/global_data.h"
#include "app/info_window.h"
#include "app/maintenance_park.h"
#include "app/other_operators.h"
#include "app/record_hold.h"
#include "files/record_ops.h"
#include "files/shared_access.h"
#include "runtime/error.h"

namespace guild::app {

int SharedList::poll() {
  // A stop for maintenance counts as a change, so the page is filled again even when the file
  // layer reports none.
  if (park_if_asked()) watch_.mark_changed();
  return watch_.poll_for_list();
}

void SharedList::refill_around_bar() {
  watch_.clear();
  // The page shows one moment of the table.
  const files::ReadBracket one_moment(file_);
  const int row = table_.n();
  if (!table_.keys_of_entry(row)) {
    table_.fill_first_page();
    return;
  }
  const auto record = static_cast<std::int32_t>(to_long(load(row_record_)));
  // A live record is read afresh, so the refill starts from its present key values. If it is gone,
  // the keys loaded above still tell where it stood; a failed read loads them again.
  if (files::record_live(file_, static_cast<std::uint32_t>(record))) {
    files::get(file_, record);
    if (error_code() != kOk) table_.keys_of_entry(row);
  }
  table_.refill_around(record, row);
}

bool SharedList::ready_to_edit() {
  const auto record = static_cast<std::uint32_t>(to_long(load(row_record_)));
  if (!files::record_live(file_, record) ||
      files::pointer(file_) != static_cast<std::int32_t>(record)) {
    const InfoLine lines[] = {
        {"DELETED BY " + deleted_by(file_, record, {})}, {}, {"Press any key"}};
    show_info_window({.title = " " + error_text_of(kDeletedByOther) + " ", .lines = lines});
    refill_around_bar();
    return false;
  }
  return take_hold(file_, record, fields_) == HoldChoice::kEdit;
}

void SharedList::change_or_delete(int action, const std::function<bool()>& form) {
  if (!ready_to_edit()) return;
  bool wrote = false;
  {
    // The inner block ends this guard before either refill below starts.
    const HoldRelease release(file_);
    set_action(action);
    wrote = form();
  }
  if (!wrote) {
    // Left without a write: the form may have met another operator's change.
    refill_around_bar();
    return;
  }
  const files::ReadBracket one_moment(file_);
  if (action == kActionDelete) {
    table_.refresh_after_delete();
  } else {
    table_.refresh_on(files::pointer(file_));
  }
}

}  // namespace guild::app
