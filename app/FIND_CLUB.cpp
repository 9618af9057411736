// FIND_CLUB: the organization list. A window of ten organizations in name order with a bar;
// Ins adds, Enter changes and Del deletes through UPD_CHANGE. Called with ACTION 4 it is a
// pick list: Enter returns with ACTION 0 and the highlighted organization in the record
// buffer; Esc and Ctrl-Esc return with ACTION as it was (nothing picked).
// In a shared folder it refills and holds as the member lists do (app/shared_list.h).
#include <cstdint>
#include <string_view>

#include "app/file_declarations.h"
#include "app/global_data.h"
#include "app/key_table_file.h"
#include "app/other_operators.h"
#include "app/record_fields.h"
#include "app/shared_list.h"
#include "files/record_ops.h"
#include "files/shared_access.h"
#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "runtime/procedures.h"
#include "runtime/values.h"
#include "screen/entry.h"
#include "screen/field_keys.h"
#include "screen/memory_table.h"
#include "screen/screen.h"
#include "screen/scroll_table.h"

namespace guild::proc {
namespace {

using namespace std::string_view_literals;
using namespace screen;

constexpr int kBarField = 3;
constexpr int kRows = 10;
constexpr int kAreaRows = 10;
constexpr int kAreaCols = 27;

// Locals, kept between calls.
std::uint8_t g_n[1] = {1};  // BYTE: the bar's row
const Var kN = Var::byte(g_n);
std::uint8_t g_back[2] = {2, 0};  // the bar goes back to field 2 on Esc
const Var kBack = Var::short_(g_back);
std::uint8_t g_row_name[25];   // row buffer: the organization's name ...
std::uint8_t g_row_record[4];  // ... and its record number (LONG)
const Var kRowName = Var::string(g_row_name, 25);
const Var kRowRecord = Var::long_(g_row_record);
std::int32_t g_saved_action = 0;
std::int32_t g_has_records = 1;

constexpr std::uint16_t kTextFlags = kHasText | kCompressed;

// Texts are run-length compressed: FF c n is n copies of c; a zero byte is transparent.
constexpr Element kElements[] = {
    Paint{.colour = 0x20, .row = 5, .col = 2, .rows = 14, .cols = 29},
    Paint{.colour = 0x70, .row = 2, .col = 2},
    Paint{.colour = 0x0F, .row = 7, .col = 3, .cols = 26},
    // The frame of full blocks with three compartments: rows 1, 5, 17 and 22 across, the
    // sides of the other rows, and the cell before the first list row.
    ConstantText{.flags = kTextFlags, .colour = 0x30, .row = 1, .col = 1, .text = "\xFF\xDB\x1F"sv},
    Repeat{.rows = 3, .elements = 1},
    ConstantText{
        .flags = kTextFlags, .colour = 0x30, .row = 2, .col = 1, .text = "\xDB\xFF\x00\x1D\xDB"sv},
    ConstantText{.flags = kTextFlags, .colour = 0x30, .row = 5, .col = 1, .text = "\xFF\xDB\x1F"sv},
    Repeat{.rows = 11, .elements = 1},
    ConstantText{
        .flags = kTextFlags, .colour = 0x30, .row = 6, .col = 1, .text = "\xDB\xFF\x00\x1D\xDB"sv},
    ConstantText{.flags = kHasText, .colour = 0x30, .row = 7, .col = 2, .text = "\xDB"sv},
    ConstantText{
        .flags = kTextFlags, .colour = 0x30, .row = 17, .col = 1, .text = "\xFF\xDB\x1F"sv},
    Repeat{.rows = 4, .elements = 1},
    ConstantText{
        .flags = kTextFlags, .colour = 0x30, .row = 18, .col = 1, .text = "\xDB\xFF\x00\x1D\xDB"sv},
    ConstantText{
        .flags = kTextFlags, .colour = 0x30, .row = 22, .col = 1, .text = "\xFF\xDB\x1F"sv},
    // The title compartment.
    ConstantText{.flags = kTextFlags, .colour = 0x70, .row = 2, .col = 2, .text = "\xFF\x20\x1D"sv},
    ConstantText{.flags = kHasText,
                 .colour = 0x70,
                 .row = 3,
                 .col = 2,
                 .text = " CHANGE CLUB (ORGANIZATION)  "sv},
    ConstantText{.flags = kTextFlags, .colour = 0x70, .row = 4, .col = 2, .text = "\xFF\x20\x1D"sv},
    // The list area.
    ConstantText{.flags = kTextFlags, .colour = 0x0F, .row = 6, .col = 2, .text = "\xFF\x20\x1D"sv},
    ConstantText{.flags = kHasText, .colour = 0x0F, .row = 7, .col = 29, .text = "  "sv},
    Repeat{.rows = 9, .elements = 1},
    ConstantText{.flags = kTextFlags, .colour = 0x0F, .row = 8, .col = 2, .text = "\xFF\x20\x1D"sv},
    // The key hints.
    ConstantText{.flags = kTextFlags,
                 .colour = 0x40,
                 .row = 18,
                 .col = 2,
                 .text = "\xFF\x20\x08\x18 \x19 to select"sv},
    ConstantText{.flags = kHasText,
                 .colour = 0x40,
                 .row = 19,
                 .col = 2,
                 .text = "  Ins to Add   Del to Delete "sv},
    ConstantText{.flags = kTextFlags,
                 .colour = 0x40,
                 .row = 20,
                 .col = 2,
                 .text = "\xFF\x20\x07"
                         "Enter to change"
                         "\xFF\x20\x07"sv},
    ConstantText{
        .flags = kTextFlags, .colour = 0x40, .row = 21, .col = 2, .text = "\xFF\x20\x1D"sv},
    // Fields 1 and 2: stops without a variable; field 3: the bar over ten rows.
    EntryField{.flags = kFromBeneath, .row = 21, .col = 5},
    EntryField{.flags = kFromBeneath, .row = 21, .col = 5},
    Repeat{.rows = kRows, .index = &kN, .elements = 2},
    PointBar{.flags = kFromBeneath | kSelectReverse,
             .row = 7,
             .col = 2,
             .back = &kBack,
             .index = &kN,
             .width = kAreaCols},
    ScreenString{.flags = kFromBeneath, .row = 7, .col = 3, .length = 25},
};
constexpr int kNameElement = element_at<ScreenString>(kElements, 7, 3);

const Screen kScreen{.colour = 0x30, .rows = 22, .cols = 31, .elements = kElements};

// The page of the list: the memory table over the row buffer, the organization file in the
// order of ORG:BY_ORGANZTN and the page steps. Built on first use (the file declarations
// are ready by then).
struct Page {
  Page()
      : file(app::ORGANZTN(), app::kOrgByOrganztn, &app::clear_organztn_record),
        organization(app::ORG_ORGANIZATION()),
        memory{kRowName, kRowRecord},
        from_record{{&organization, &kRowName}},
        keys{{&kRowName, &organization}},
        shown{{&kRowName, &kElements[kNameElement]}},
        table(TableLayout{.bar_field = kBarField,
                          .index = &kN,
                          .rows = kRows,
                          .area_rows = kAreaRows,
                          .area_cols = kAreaCols,
                          .row_record = &kRowRecord,
                          .from_record = from_record,
                          .keys = keys,
                          .shown = shown},
              memory, file),
        shared(table, app::ORGANZTN(), kRowRecord, app::organization_fields()) {}

  app::KeyTableFile file;
  Var organization;
  MemoryTable memory;
  ColumnCopy from_record[1];
  ColumnCopy keys[1];
  ColumnShow shown[1];
  ScrollTable table;
  app::SharedList shared;
};

Page& page() {
  static Page p;
  return p;
}

// Reads the organization of table row N by its record number; false when the row or the
// record is not there.
bool read_row(ScrollTable& table) {
  table.table().get(table.n());
  if (error_code() != kOk) return false;
  files::get(app::ORGANZTN(), to_long(load(kRowRecord)));
  return error_code() == kOk;
}

// Prepares the organization record for an add: a blank buffer and no current record.
void prepare_add() {
  app::clear_organztn_record();
  app::set_action(app::kActionAdd);
  files::get(app::ORGANZTN(), 0);
}

std::int32_t current_record() {
  return files::pointer(app::ORGANZTN());
}

// The bar completed on a non-empty page: acts on the key that completed it. Returns true
// when the list returns to its caller (a pick).
bool on_bar_key(ScrollTable& table, int last) {
  const bool shared = files::shared_open(app::ORGANZTN());
  const auto run_form = [] {
    call_procedure("UPD_CHANGE");
    return app::action() == app::kActionDone;
  };
  switch (last) {
    case key::kRefresh:
      page().shared.refill_around_bar();
      return false;
    case key::kIns:
      prepare_add();
      call_procedure("UPD_CHANGE");
      if (app::action() == app::kActionDone) table.refresh_on(current_record());
      return false;
    case key::kEnter:
    case key::kCtrlEnter: {
      const bool read = read_row(table);
      if (read && g_saved_action == app::kActionPick && last == key::kEnter) {
        app::set_action(app::kActionDone);
        return true;
      }
      if (shared) {
        page().shared.change_or_delete(app::kActionChange, run_form);
        return false;
      }
      if (read) {
        app::set_action(app::kActionChange);
        call_procedure("UPD_CHANGE");
        if (app::action() != app::kActionDone) return false;
      }
      table.refresh_on(current_record());
      return false;
    }
    case key::kDel: {
      const bool read = read_row(table);
      if (shared) {
        page().shared.change_or_delete(app::kActionDelete, run_form);
      } else if (read) {
        app::set_action(app::kActionDelete);
        call_procedure("UPD_CHANGE");
        if (app::action() == app::kActionDone) table.refresh_after_delete();
      }
      return false;
    }
    default: {
      const files::ReadBracket one_moment(app::ORGANZTN());
      table.navigate(last);
      return false;
    }
  }
}

}  // namespace

void FIND_CLUB() {
  ScrollTable& table = page().table;
  g_saved_action = app::action();
  open_screen(kScreen);
  set_cursor();
  // The key that called the list is not one of its own: left as the last key, an Esc would
  // end the list before it is shown.
  keyboard::set_last_key(0);
  assign(kRowRecord, Value::of(1));
  assign(kN, Value::of(1));
  g_has_records = 1;
  files::cache(files::key_of(app::ORGANZTN(), app::kOrgByOrganztn), 0.25);
  {
    // The first page shows one moment of the file.
    const files::ReadBracket one_moment(app::ORGANZTN());
    if (g_saved_action == app::kActionPick) {
      // The caller's organization: the current record, or the first name at or after the one
      // in the buffer.
      table.set_locate(current_record());
      table.locate_record();
    } else {
      assign(kN, Value::of(1));
      table.fill_first_page();
    }
  }

  const app::Activity activity("CLUB LIST");
  page().shared.restart();
  const screen::WaitPoll poll([] { return page().shared.poll(); });
  for (;;) {
    app::set_action(g_saved_action);
    const screen::Turn turn = screen::accept_turn(kBarField);
    if (turn.leave) {
      table.free();
      return;
    }
    if (turn.again) continue;
    const int last = turn.last;
    switch (turn.field) {
      case 1:
        if (last == key::kEsc || g_has_records == 0) {
          table.free();
          return;
        }
        break;
      case 2:
        select_field(last == key::kEsc ? 1 : kBarField);
        break;
      case kBarField:
        if (table.count() == 0) {
          // No organizations: the form opens at once to add the first one.
          prepare_add();
          call_procedure("UPD_CHANGE");
          table.set_locate(current_record());
          table.fill_first_page();
          if (table.count() == 0) {
            g_has_records = 0;
            select_field(1);
          } else {
            select_field(kBarField);
          }
          break;
        }
        if (on_bar_key(table, last)) {
          table.free();
          return;
        }
        // Back to the bar: the key the form ended with (Esc among them) must not reach the
        // stops before it and end the list.
        select_field(kBarField);
        break;
      default:
        break;
    }
  }
}
GUILD_PROCEDURE("GUILD20", FIND_CLUB);

}  // namespace guild::proc
