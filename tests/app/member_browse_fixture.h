// A fixture for the member browses: the in-memory console with every frame kept, scripted
// keys, a fixed clock, the two files created in a private folder, and a stand-in for the
// member form that records how it was called and adds, changes, deletes or gives up as the
// test tells it. The form's real entry is put back after each test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/file_declarations.h"
#include "app/global_data.h"
#include "app_fixture.h"
#include "files/record_ops.h"
#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "runtime/procedures.h"
#include "runtime/runtime_fixture.h"
#include "runtime/values.h"
#include "screen/entry.h"
#include "screen/screen.h"

namespace guild::app::testing {

using guild::testing::frame_attr;
using guild::testing::frame_text;
using guild::testing::screen_row;

// A member as the tests write it.
struct Member {
  std::string last, first, m;
  std::string club, position;
  double home = 0, work = 0;
  std::int32_t hired = 0;
  double birth = 0;
};

// One call of the member form: the action code and the member in the buffer at entry.
struct FormCall {
  int action = 0;
  std::int32_t record = 0;  // POINTER of the member file at entry
  std::string last;
};

// The picture a window should show, in window coordinates: blanks in the screen colour,
// then areas, characters and texts drawn over them.
class WindowPicture {
 public:
  WindowPicture(int rows, int cols, std::uint8_t colour)
      : rows_(rows),
        cols_(cols),
        cells_(static_cast<std::size_t>(rows * cols), host::Cell{' ', colour}) {}
  // ch 0: keep the characters, change the colour.
  void area(int row, int col, int rows, int cols, std::uint8_t ch, std::uint8_t attr) {
    for (int r = row; r < row + rows; ++r) {
      for (int c = col; c < col + cols; ++c) {
        if (ch != 0) at(r, c).ch = ch;
        at(r, c).attr = attr;
      }
    }
  }
  void put(int row, int col, std::uint8_t ch, std::uint8_t attr) {
    at(row, col) = host::Cell{ch, attr};
  }
  // Characters in the colour already there, or in `attr`.
  void text(int row, int col, std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i)
      at(row, col + static_cast<int>(i)).ch = static_cast<std::uint8_t>(s[i]);
  }
  void text(int row, int col, std::string_view s, std::uint8_t attr) {
    for (std::size_t i = 0; i < s.size(); ++i)
      at(row, col + static_cast<int>(i)) = host::Cell{static_cast<std::uint8_t>(s[i]), attr};
  }
  host::Cell& at(int row, int col) {
    return cells_[static_cast<std::size_t>((row - 1) * cols_ + col - 1)];
  }
  const host::Cell& at(int row, int col) const {
    return cells_[static_cast<std::size_t>((row - 1) * cols_ + col - 1)];
  }
  int rows() const { return rows_; }
  int cols() const { return cols_; }

 private:
  int rows_, cols_;
  std::vector<host::Cell> cells_;
};

class MemberBrowseTest : public guild::testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // The browse opens over the main-menu item that called it.
    screen::set_current_area(6, 36, 1, 12);

    const ProcedureRow* real = find_procedure("UPD_GUILD");
    real_form_ = real != nullptr ? real->entry : nullptr;
    current() = this;
    register_procedure("GUILD03", "UPD_GUILD", &stand_in_form);
  }
  void TearDown() override {
    register_procedure("GUILD03", "UPD_GUILD", real_form_);
    current() = nullptr;
    AppTest::TearDown();
  }

  static void put_text(const Var& var, const std::string& text) {
    assign(var, Value::of_text(text));
  }
  static void fill_record(const Member& m) {
    clear_guild_record();
    put_text(GLD_LAST(), m.last);
    put_text(GLD_FIRST(), m.first);
    put_text(GLD_FIRST_INTL(), m.first.substr(0, 1));
    put_text(GLD_M(), m.m);
    put_text(GLD_CLUB(), m.club);
    put_text(GLD_POSITION(), m.position);
    assign(GLD_HOMEPHON(), Value::of_real(m.home));
    assign(GLD_WORKPHON(), Value::of_real(m.work));
    assign(GLD_HIRED(), Value::of(m.hired));
    assign(GLD_BIRTH(), Value::of_real(m.birth));
  }
  // Adds a member; its record number.
  std::int32_t add(const Member& m) {
    fill_record(m);
    files::add(GUILD());
    EXPECT_EQ(error_code(), 0) << m.last;
    const std::int32_t record = files::pointer(GUILD());
    clear_guild_record();
    return record;
  }

  // Runs a browse on the scripted keys until it returns, entered as the main menu enters it
  // (its two stops complete without reading a key and see the menu's Enter).
  void run(const char* procedure, int entry_key = key::kEnter) {
    keyboard::set_last_key(entry_key);
    call_procedure(procedure);
    EXPECT_EQ(keys_.remaining(), 0u) << "keys left unread";
  }

  // The text of a window row (window-relative row and column).
  std::string text(int row, int col, int count) const {
    return screen_row(row + top_ - 1, col + left_ - 1, count);
  }
  std::uint8_t attr(int row, int col) const {
    return video::cell(row + top_ - 1, col + left_ - 1).attr;
  }
  std::uint8_t attr_in(const host::CellGrid& frame, int row, int col) const {
    return frame_attr(frame, row + top_ - 1, col + left_ - 1);
  }
  std::string text_in(const host::CellGrid& frame, int row, int col, int count) const {
    return frame_text(frame, row + top_ - 1, col + left_ - 1, count);
  }
  // The window row on which the bar stood when the last key was read: the one table row
  // drawn in the selection colour at column `col`.
  int bar_row(const host::CellGrid& frame, int first_row, int rows, int col,
              std::uint8_t selected) const {
    int found = 0;
    for (int r = first_row; r < first_row + rows; ++r) {
      if (attr_in(frame, r, col) == selected) {
        EXPECT_EQ(found, 0) << "two rows under the bar";
        found = r - first_row + 1;
      }
    }
    return found;
  }

  // Compares a frame with the picture over the whole window, cell by cell.
  void expect_window(const host::CellGrid& frame, const WindowPicture& want) const {
    int mismatches = 0;
    for (int r = 1; r <= want.rows(); ++r) {
      for (int c = 1; c <= want.cols(); ++c) {
        const host::Cell got =
            frame[static_cast<std::size_t>((r + top_ - 2) * host::kCols + (c + left_ - 2))];
        const host::Cell& w = want.at(r, c);
        if ((got.ch != w.ch || got.attr != w.attr) && ++mismatches <= 20) {
          ADD_FAILURE() << "window row " << r << " col " << c << ": got " << int(got.ch) << "/"
                        << std::hex << int(got.attr) << " want " << std::dec << int(w.ch) << "/"
                        << std::hex << int(w.attr);
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  }

  // The window's place on the screen.
  int top_ = 1, left_ = 1;

  // What the stand-in form does on each call, in order; beyond the list it gives up.
  std::vector<std::function<void()>> form_script_;
  std::vector<FormCall> form_calls_;

  // Form behaviours.
  std::function<void()> adds(const Member& m) {
    return [m] {
      fill_record(m);
      files::add(GUILD());
      if (error_code() == 0) set_action(kActionDone);
    };
  }
  std::function<void()> changes_last_to(const std::string& last) {
    return [last] {
      put_text(GLD_LAST(), last);
      files::put(GUILD());
      if (error_code() == 0) set_action(kActionDone);
    };
  }
  std::function<void()> deletes() {
    return [] {
      files::erase(GUILD());
      if (error_code() == 0) set_action(kActionDone);
    };
  }
  // Leaves without writing, with the member record as it found it.
  static std::function<void()> gives_up() {
    return [] {};
  }
  // The real member form instead of the stand-in, for tests of what the operator sees in it.
  void use_real_form() { register_procedure("GUILD03", "UPD_GUILD", real_form_); }

 private:
  static MemberBrowseTest*& current() {
    static MemberBrowseTest* test = nullptr;
    return test;
  }
  static void stand_in_form() {
    MemberBrowseTest* t = current();
    FormCall call;
    call.action = action();
    call.record = files::pointer(GUILD());
    call.last = clip(load(GLD_LAST()).text);
    const std::size_t n = t->form_calls_.size();
    t->form_calls_.push_back(call);
    if (n < t->form_script_.size()) t->form_script_[n]();
  }

  ProcedureEntry real_form_ = nullptr;
};

}  // namespace guild::app::testing
