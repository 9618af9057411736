// The logic the five member browses share: a window whose fields are two stops without a
// variable and a point bar inside a repeat, over a page of the member file in the order of
// one key, with a locator that jumps to a typed prefix and the keys Ins, Enter and Del that
// call the member form UPD_GUILD to add, change or delete the member on the bar.
//
// In a shared folder the browse polls the member file while it waits at the bar and refills
// around the bar's member when another operator changed it; Enter and Del take the member's
// hold before the form opens (app/record_hold.h).
//
// Each browse procedure (SHO_NAME, SHO_POSITION, SHO_HIRED, SHO_BIRTH, SHO_CLUB) describes
// its own window, row buffer, columns, key and locator as constant data and keeps one
// MemberBrowse as a static, so the bar's row and the locator's length survive between calls.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "app/file_declarations.h"
#include "app/key_table_file.h"
#include "app/shared_list.h"
#include "runtime/values.h"
#include "screen/memory_table.h"
#include "screen/screen.h"
#include "screen/scroll_table.h"

namespace guild::app {

struct MemberBrowseSetup {
  const screen::Screen* screen = nullptr;
  // The page: bar field 3, the repeat's index N, page size, the row buffer's record number,
  // the copies record -> row and row -> key fields, the columns shown.
  screen::TableLayout layout;
  screen::LocatorLayout locator;
  // The member file's key that orders the list (GuildKey).
  int key_number = kGldByName;
  // The row buffer as the memory table stores it, field by field.
  std::span<const Var> row;
  // What the operator list says this operator is doing here.
  std::string_view activity = "BROWSE";
};

class MemberBrowse {
 public:
  explicit MemberBrowse(const MemberBrowseSetup& setup);
  MemberBrowse(const MemberBrowse&) = delete;
  MemberBrowse& operator=(const MemberBrowse&) = delete;

  // Runs the browse until the operator leaves it (Ctrl-Esc, Esc back through the stops, an
  // empty file left empty) or, called with the pick action, until Enter picks a member,
  // which then stays in the member record buffer with the action code 0.
  void run();

  // The page (for tests of the browses).
  screen::ScrollTable& table() { return table_; }
  const screen::Locator& locator() const { return locator_; }

 private:
  // Acts on the key that completed the bar; true when the browse returns.
  bool on_bar(int last);
  // The empty page: the form opens to add the first member.
  void add_to_empty_file();
  // Reads the member of table row N into the record buffer; false when there is none.
  bool read_bar_member();
  // Calls the member form with an action code and tells whether it carried it out.
  static bool form_done(int action);
  // Enter (change) or Del (delete) on the bar: the form, and the page after it.
  void change_or_delete(int action);
  // The page emptied by another operator's delete: waits for Ins (add), Esc (leave) or the
  // next change; true when the browse returns.
  bool wait_on_emptied_page();
  void finish();

  MemberBrowseSetup setup_;
  screen::MemoryTable memory_;
  KeyTableFile file_;
  screen::ScrollTable table_;
  screen::Locator locator_;
  SharedList shared_;
  std::int32_t saved_action_ = 0;
  bool has_records_ = true;
};

}  // namespace guild::app
