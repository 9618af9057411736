// Text fields: word wrap, insertion into the nearest pair of blanks, row movement and
// completion, undo, and the required check over the whole area.
#include <gtest/gtest.h>

#include <string>

#include "screen/entry.h"
#include "screen_fixture.h"

namespace guild::screen {
namespace {

using testing::frame_text;
using testing::LongVar;
using testing::StringVar;

constexpr int kTop = 3, kLeft = 5;  // screen position of the memo's first cell

class TextFields : public testing::ScreenTest {
 protected:
  // A stop (field 1) and a memo of rows x 35 (field 2), which the accept starts on.
  void open_memo(std::uint16_t flags, int rows = 6) {
    els_[0] = EntryField{0, 0x4F, 1, 50};
    els_[1] = TextField{flags,   0x4F,    kTop,    kLeft,     0x70,
                        nullptr, nullptr, nullptr, &memo.var, static_cast<std::uint8_t>(rows),
                        35};
    screen_ = Screen{.colour = 0x1F,
                     .rows = 12,
                     .cols = 60,
                     .top = &top_.var,
                     .left = &left_.var,
                     .elements = els_};
    open_screen(screen_);
    display_fields();
    select_field(2);
  }
  std::string memo_row(int row) const { return memo.text().substr((row - 1) * 35, 35); }
  // Enough Enters to leave a six-row memo from its second row.
  void leave_from_row(int row) {
    for (int r = row; r <= 6; ++r) keys_.key(key::kEnter);
  }

  StringVar<210> memo;
  LongVar top_{1}, left_{1};
  Element els_[2];
  Screen screen_;
};

TEST_F(TextFields, WordReachingColumn35MovesToTheNextRow) {
  memo.set(std::string(29, 'x'));
  open_memo(kWordWrap);
  keys({key::kEnd, key::kRight});
  type("hello");
  leave_from_row(2);
  EXPECT_EQ(accept(), 2);
  EXPECT_EQ(memo_row(1), std::string(29, 'x') + std::string(6, ' '));
  EXPECT_EQ(memo_row(2), "hello" + std::string(30, ' '));
  // Before the first Enter the word stood on the second row with the cursor in column 6.
  const auto& frame = console_.frames()[7];
  EXPECT_EQ(frame_text(frame, kTop, kLeft, 35), std::string(29, 'x') + std::string(6, ' '));
  EXPECT_EQ(frame_text(frame, kTop + 1, kLeft, 6), "hello ");
  EXPECT_EQ(console_.cursors()[7].row, kTop + 1);
  EXPECT_EQ(console_.cursors()[7].col, kLeft + 5);
}

TEST_F(TextFields, WordEndingInColumn34Stays) {
  memo.set(std::string(28, 'x'));
  open_memo(kWordWrap);
  keys({key::kEnd, key::kRight});
  type("hello");
  leave_from_row(1);
  EXPECT_EQ(accept(), 2);
  EXPECT_EQ(memo_row(1), std::string(28, 'x') + " hello ");
  EXPECT_EQ(memo_row(2), std::string(35, ' '));
  EXPECT_EQ(console_.cursors()[7].col, kLeft + 34);
}

TEST_F(TextFields, WithoutWordWrapTheWordStays) {
  memo.set(std::string(29, 'x'));
  open_memo(0);
  keys({key::kEnd, key::kRight});
  type("hello");
  leave_from_row(2);
  EXPECT_EQ(accept(), 2);
  EXPECT_EQ(memo_row(1), std::string(29, 'x') + " hello");
}

TEST_F(TextFields, InsertPushesTextToTheNearestPairOfBlanks) {
  memo.set("ab cd  ef");
  set_insert_mode(true);
  open_memo(0);
  keys({'X'});
  leave_from_row(1);
  EXPECT_EQ(accept(), 2);
  EXPECT_EQ(memo_row(1).substr(0, 10), "Xab cd ef ");
}

TEST_F(TextFields, InsertWithoutRoomIsRefused) {
  std::string full;
  for (int i = 0; i < 105; ++i) full += " a";  // never two blanks together, none at the end
  memo.set(full);
  set_insert_mode(true);
  open_memo(0);
  keys({'X'});
  leave_from_row(1);
  EXPECT_EQ(accept(), 2);
  EXPECT_EQ(memo.text(), full);
  EXPECT_EQ(bells(), 1);
}

TEST_F(TextFields, RowMovementAndCompletion) {
  memo.set("top row");
  open_memo(0);
  // Up on row 1 rings; Down six times: five moves and a ring on the last row (column 3);
  // Home to column 1 there and Down completes.
  keys({key::kUp, key::kRight, key::kRight});
  for (int i = 0; i < 6; ++i) keys_.key(key::kDown);
  keys({key::kHome, key::kDown});
  EXPECT_EQ(accept(), 2);
  EXPECT_EQ(bells(), 2);
}

TEST_F(TextFields, EnterOnTheLastRowCompletes) {
  open_memo(0);
  type("a");
  leave_from_row(1);
  EXPECT_EQ(accept(), 2);
  EXPECT_EQ(memo_row(1).substr(0, 2), "a ");
  EXPECT_EQ(keys_.remaining(), 0u);
}

TEST_F(TextFields, EscRestoresAndASecondEscLeaves) {
  memo.set("keep me");
  open_memo(0);
  keys({'Z', key::kEsc, key::kEsc});
  EXPECT_EQ(accept(), 1);
  EXPECT_EQ(memo_row(1).substr(0, 7), "keep me");
  EXPECT_EQ(frame_text(console_.frames()[1], kTop, kLeft, 7), "Zeep me");
  EXPECT_EQ(frame_text(console_.frames()[2], kTop, kLeft, 7), "keep me");
}

TEST_F(TextFields, EditingKeys) {
  memo.set(std::string("abcdef") + std::string(29, ' ') + "second");
  open_memo(0);
  // Del at column 1; Ctrl-End from column 3 blanks the rest of the row; Down and Left twice
  // to row 2 column 1, where Shift + keypad plus copies the "b" above.
  keys({key::kDel, key::kRight, key::kRight, key::kCtrlEnd, key::kDown, key::kLeft, key::kLeft,
        key::kShiftPadPlus});
  leave_from_row(2);
  EXPECT_EQ(accept(), 2);
  EXPECT_EQ(memo_row(1).substr(0, 6), "bc    ");
  EXPECT_EQ(memo_row(2).substr(0, 6), "becond");
}

TEST_F(TextFields, BackspaceClosesTheGapInInsertMode) {
  memo.set("abcdef");
  set_insert_mode(true);
  open_memo(0);
  keys({key::kRight, key::kRight, key::kBackspace});
  leave_from_row(1);
  EXPECT_EQ(accept(), 2);
  EXPECT_EQ(memo_row(1).substr(0, 6), "acdef ");
  reset_screens();
  set_insert_mode(false);
  memo.set("abcdef");
  open_memo(0);
  keys({key::kRight, key::kRight, key::kBackspace});
  leave_from_row(1);
  EXPECT_EQ(accept(), 2);
  EXPECT_EQ(memo_row(1).substr(0, 6), "a cdef");
}

TEST_F(TextFields, TypingPastTheLastPosition) {
  memo.set(std::string(210, 'q'));
  open_memo(0);
  keys({key::kCtrlPgDn, key::kEnd, key::kEnd, key::kRight, 'z', key::kEnter});
  EXPECT_EQ(accept(), 2);
  EXPECT_EQ(bells(), 1);
  EXPECT_EQ(memo.text(), std::string(210, 'q'));
  reset_screens();
  open_memo(kAutoComplete);
  keys({key::kCtrlPgDn, key::kEnd, key::kEnd, 'Y', 'Z'});
  EXPECT_EQ(accept(), 2);
  EXPECT_EQ(memo.text().back(), 'Y');
}

TEST_F(TextFields, RequiredBlankTextShowsTheBarOverTheArea) {
  open_memo(kRequired, 2);
  keys({key::kCtrlPgDn, key::kDown, 'w', key::kCtrlPgDn, key::kHome, key::kDown});
  EXPECT_EQ(accept(), 2);
  EXPECT_EQ(bells(), 1);
  const auto& bar = console_.frames()[2];
  EXPECT_EQ(frame_text(bar, kTop, kLeft, 35), std::string(35, '\xDB'));
  EXPECT_EQ(frame_text(bar, kTop + 1, kLeft, 35), std::string(35, '\xDB'));
  EXPECT_EQ(memo_row(1)[0], 'w');
}

TEST_F(TextFields, ShownRowsFollowTheCursor) {
  memo.set(std::string(35, '1') + std::string(35, '2') + std::string(35, '3') +
           std::string(35, '4'));
  open_memo(0, 2);  // two rows shown of six
  keys({key::kPgDn, key::kCtrlPgUp, key::kCtrlPgDn, key::kHome, key::kDown});
  EXPECT_EQ(accept(), 2);
  EXPECT_EQ(frame_text(console_.frames()[1], kTop, kLeft, 3), "333");
  EXPECT_EQ(frame_text(console_.frames()[1], kTop + 1, kLeft, 3), "444");
  EXPECT_EQ(frame_text(console_.frames()[2], kTop, kLeft, 3), "111");
  // Completed: shown again from the first row.
  EXPECT_EQ(text_at(kTop, kLeft, 3), "111");
}

}  // namespace
}  // namespace guild::screen
