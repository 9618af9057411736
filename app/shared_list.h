// What a list (the member browses, the organization list) does in a shared folder: it polls
// its file while the bar waits for a key, refills around the bar's record when another
// operator changed the file, parks for maintenance, and opens its form on Enter or Del only
// after reading the record afresh and taking its hold.
#pragma once

#include <functional>
#include <span>

#include "app/refused_save.h"
#include "app/table_watch.h"
#include "files/declaration.h"
#include "runtime/values.h"
#include "screen/scroll_table.h"

namespace guild::app {

class SharedList {
 public:
  SharedList(screen::ScrollTable& table, files::FileDecl& file, const Var& row_record,
             std::span<const FormField> fields)
      : table_(table), file_(file), row_record_(row_record), fields_(fields), watch_(file) {}

  // The list starts (its page filled afresh): nothing seen yet.
  void restart() { watch_.restart(); }
  // The bar's poll: key::kRefresh when the page is to be filled again, else 0.
  int poll();
  // The page again around the bar's record: found again where its key value is now, or, when
  // it is gone, the record that follows it in key order gets the bar.
  void refill_around_bar();
  // Enter or Del on the bar's record (read into the buffer by the caller, when it still
  // could be): `form` runs under the record's hold with the action code set, and tells whether
  // it wrote; the page follows. A record gone says who deleted it and refills.
  void change_or_delete(int action, const std::function<bool()>& form);

 private:
  bool ready_to_edit();

  screen::ScrollTable& table_;
  files::FileDecl& file_;
  const Var& row_record_;
  std::span<const FormField> fields_;
  TableWatch watch_;
};

}  // namespace guild::app
