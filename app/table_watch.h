// How a list or a form of a shared folder notices another operator's change while it waits
// for a key: a poll every GUILD_REFRESH seconds (default 1; 0 turns it off) that asks the file
// layer whether the table changed since this process last looked.
#pragma once

#include "files/declaration.h"
#include "files/shared_access.h"
#include "runtime/error.h"

namespace guild::app {

// GUILD_REFRESH in milliseconds: a whole number of seconds, 0 for off; unset or not a number
// gives the default of 1 s.
long long refresh_interval_ms();

class TableWatch {
 public:
  explicit TableWatch(files::FileDecl& file) : file_(file) {}

  // For a list's bar: key::kRefresh once the table changed and the operator has not typed for
  // the interval; else 0. Not shared, or the interval 0: always 0.
  int poll_for_list();
  // True at most once an interval, in a shared opening: time to look again.
  bool due();
  // A change was seen and not yet shown.
  bool pending() const { return changed_; }
  void clear() { changed_ = false; }
  void mark_changed() { changed_ = true; }
  // A screen that fills its page afresh starts a new watch: a look at the first idle moment.
  void restart() {
    changed_ = false;
    last_look_ms_ = -1;
  }

 private:
  files::FileDecl& file_;
  long long last_look_ms_ = -1;
  bool changed_ = false;
};

}  // namespace guild::app
