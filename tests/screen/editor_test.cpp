// The entry-field editors: every key of the text editor as a table of cases, numeric
// variables and horizontal scrolling; the picture editor's overwrite and right-to-left states,
// literals, groups and the refusal of an invalid date.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/pictures.h"
#include "screen/entry.h"
#include "screen_fixture.h"

namespace guild::screen {
namespace {

using testing::frame_text;
using testing::LongVar;
using testing::StringVar;

constexpr int kRow = 2, kCol = 3;  // where the field lies on the screen

// Runs the entry editors on a small two-element screen. Keys are queued in keys_ before accept()
// is called, accept() works through them, and the tests then compare the variable, the video cells
// and the frames and cursors recorded by console_.
class Editors : public testing::ScreenTest {
 protected:
  // Opens a screen of a stop (field 1) and the field (field 2), and accepts the field with
  // the given keys: 2 when it completed forward, 1 when it was left backward.
  int run(const EntryField& field, std::initializer_list<int> codes) {
    // The screen must be open and the field selected before the fields are displayed, and the keys
    // must be queued before accept() asks for them.
    open_with(field);
    display_fields();
    keys(codes);
    return accept();
  }
  void open_with(const EntryField& field) {
    // Gives Esc and Up somewhere to go: leaving the field backward ends on this element, and
    // accept() returns 1.
    element_[0] = EntryField{0, 0x4F, 1, 30};
    element_[1] = field;
    // The screen refers to top_, left_ and element_, which are members so that they outlast this
    // function and are still there when accept() runs.
    screen_ = Screen{.colour = 0x1F,
                     .rows = 4,
                     .cols = 40,
                     .top = &top_.var,
                     .left = &left_.var,
                     .elements = element_};
    open_screen(screen_);
    // Field numbers count from 1, so 2 is element_[1], the field under test.
    select_field(2);
  }
  // The field keeps the address of var, so the variable must live until accept() has returned; a
  // temporary would leave a dangling pointer.
  EntryField text_field(const Var& var, std::uint16_t flags = 0,
                        const Picture* picture = &pictures::kText10) {
    return EntryField{flags, 0x4F, kRow, kCol, 0x70, nullptr, picture, nullptr, &var};
  }

  // With the screen's corner at row 1, column 1, kRow and kCol are also the row and column on the
  // display.
  LongVar top_{1}, left_{1};
  Element element_[2];
  Screen screen_;
};

// --- Text editor ------------------------------------------------------------------------------

struct TextCase {
  const char* name;
  const char* initial;
  std::uint16_t flags;
  // The global insert mode set before the field opens. A kInsert or kOverwrite flag on the field
  // outranks it.
  bool insert;
  std::vector<int> keys;
  // Written without trailing blanks; the loop pads it to the variable's ten characters.
  const char* expect;
  // Bells rung by this case alone, not the running total.
  int bells;
};

TEST_F(Editors, TextEditorKeys) {
  using namespace key;
  // With "abcdef" and two Rights the cursor stands on c. Backspace in overwrite mode blanks the b
  // in place, "a cdef", while insert mode closes the gap, "acdef". Inserting into ten full
  // characters is refused with a bell, so J is not pushed off the end. Tab stops lie at offsets 0
  // and 8: the first Tab puts x after eight blanks, and Shift-Tab returns from 9 to 8. Key 604
  // flips the letter under the cursor and steps on, so two of them turn "abc" into "ABc".
  const TextCase cases[] = {
      {"overwrite", "Smith", 0, false, {'J', 'o', kEnter}, "Joith", 0},
      {"insert", "Smith", 0, true, {'J', 'o', kEnter}, "JoSmith", 0},
      {"insert into a full value", "ABCDEFGHIJ", 0, true, {'X', kEnter}, "ABCDEFGHIJ", 1},
      {"backspace overwrite",
       "abcdef",
       0,
       false,
       {kRight, kRight, kBackspace, kEnter},
       "a cdef",
       0},
      {"backspace insert", "abcdef", 0, true, {kRight, kRight, kBackspace, kEnter}, "acdef", 0},
      {"backspace at the start", "ab", 0, false, {kBackspace, kEnter}, "ab", 1},
      {"del", "abcdef", 0, false, {kDel, kEnter}, "bcdef", 0},
      {"del at the end", "ab", 0, false, {kEnd, kEnd, kDel, kEnter}, "ab", 1},
      {"ctrl-home blanks all", "abcdef", 0, false, {kRight, kCtrlHome, 'x', 'y', kEnter}, "xy", 0},
      {"ctrl-end blanks the rest", "abcdef", 0, false, {kRight, kRight, kCtrlEnd, kEnter}, "ab", 0},
      {"keypad star inserts a blank", "abc", 0, false, {kPadStar, kEnter}, " abc", 0},
      {"keypad star into a full value",
       "ABCDEFGHIJ",
       0,
       false,
       {kPadStar, kEnter},
       "ABCDEFGHIJ",
       1},
      {"end goes after the text", "ab", 0, false, {kEnd, 'c', kEnter}, "abc", 0},
      {"home goes to the start",
       "abcdef",
       0,
       false,
       {kRight, kRight, kHome, 'X', kEnter},
       "Xbcdef",
       0},
      {"tab to the next multiple of 8", "", 0, false, {kTab, 'x', kEnter}, "        x", 0},
      {"tab past the end stops at the end", "", 0, false, {kTab, kTab, 'x', kEnter}, "", 1},
      {"shift-tab", "", 0, false, {kTab, kRight, kShiftTab, 'y', kEnter}, "        y", 0},
      {"shift-tab at the start", "", 0, false, {kShiftTab, kEnter}, "", 1},
      {"left at the start", "a", 0, false, {kLeft, kEnter}, "a", 1},
      {"ctrl-right to the next word", "ab cd", 0, false, {kCtrlRight, 'X', kEnter}, "ab Xd", 0},
      {"ctrl-left to the word start",
       "ab cd",
       0,
       false,
       {kEnd, kCtrlLeft, 'X', kEnter},
       "ab Xd",
       0},
      {"ctrl-backslash raises", "abc", 0, false, {604, 604, kEnter}, "ABc", 0},
      {"ctrl-backslash lowers", "ABc", 0, false, {604, kEnter}, "aBc", 0},
      {"ctrl-backslash refused in upper case", "ABC", kUpper, false, {604, kEnter}, "ABC", 1},
      {"upper case on entry and typing", "smith", kUpper, false, {kEnd, 'x', kEnter}, "SMITHX", 0},
      {"leading blanks removed", "   ab", kTrimLeading, false, {kEnter}, "ab", 0},
      {"right at the end", "", 0, false, {kEnd, kRight, kEnter}, "", 1},
      {"end toggles with the window end",
       "ab",
       0,
       false,
       {kEnd, kEnd, kEnd, 'c', kEnter},
       "abc",
       0},
      {"shift-space and keypad signs",
       "",
       0,
       false,
       {kShiftSpace, kPadPlus, kPadMinus, kEnter},
       " +-",
       0},
      {"ins toggles insert", "Smith", 0, false, {kIns, 'J', kEnter}, "JSmith", 0},
      {"overwrite flag", "Smith", kOverwrite, true, {'J', kEnter}, "Jmith", 0},
      {"insert flag", "Smith", kInsert, false, {'J', kEnter}, "JSmith", 0},
      {"down completes", "ab", 0, false, {'c', kDown}, "cb", 0},
      {"other keys ring", "ab", 0, false, {key::f(2), kCtrlPgDn, kEnter}, "ab", 2},
      {"typing into the last position completes",
       "abcdefghi",
       kAutoComplete,
       false,
       {kEnd, 'j'},
       "abcdefghij",
       0},
      {"tab past the end completes", "", kAutoComplete, false, {kTab, kTab}, "", 0},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The variable of the previous case has gone out of scope, so the screen that referred to it
    // is dropped before a new one opens.
    reset_screens();
    reset_entry();
    // The bell counter runs on through the table, so a case is judged by the difference.
    const int bells_before = bells();
    StringVar<10> v(c.initial);
    set_insert_mode(c.insert);
    open_with(text_field(v.var, c.flags));
    // The keys are in a vector, which run() cannot take as its initializer list, so the loop does
    // run()'s queueing itself.
    for (int k : c.keys) keys_.key(k);
    // The cases all end forward, including the two kAutoComplete ones, which have no Enter or
    // Down.
    EXPECT_EQ(accept(), 2);
    std::string want = c.expect;
    want.resize(10, ' ');
    EXPECT_EQ(v.text(), want);
    EXPECT_EQ(bells() - bells_before, c.bells);
    // Nothing may stay queued: a field that completed too early would leave its later keys behind.
    EXPECT_EQ(keys_.remaining(), 0u);
    // The field shows the stored value from its first character in its normal colour.
    EXPECT_EQ(text_at(kRow, kCol, 10), want);
    EXPECT_EQ(attr_at(kRow, kCol), 0x4F);
  }
}

TEST_F(Editors, FieldModesPutTheGlobalModeBack) {
  StringVar<10> v("Smith");
  // Global insert mode is on, but the kOverwrite flag rules inside the field. On leaving, the
  // global mode must be on again.
  set_insert_mode(true);
  run(text_field(v.var, kOverwrite), {key::kEnter});
  EXPECT_TRUE(insert_mode());
  reset_screens();
  set_insert_mode(false);
  run(text_field(v.var), {key::kIns, key::kEnter});
  EXPECT_TRUE(insert_mode());  // without a mode flag, Ins changes the global mode
}

TEST_F(Editors, CursorShapeFollowsTheMode) {
  StringVar<10> v("Smith");
  run(text_field(v.var), {key::kIns, key::kEnter});
  // One cursor state is recorded for each key waited for: the first before Ins, in overwrite mode,
  // the second before Enter, in insert mode.
  ASSERT_EQ(console_.cursors().size(), 2u);
  EXPECT_EQ(console_.cursors()[0].shape, host::CursorShape::kUnderline);
  EXPECT_EQ(console_.cursors()[1].shape, host::CursorShape::kLowerHalf);
  EXPECT_EQ(console_.cursors()[0].row, kRow);
  EXPECT_EQ(console_.cursors()[0].col, kCol);
  EXPECT_EQ(video::cursor_shape(), host::CursorShape::kHidden);  // hidden once left
}

TEST_F(Editors, NumericVariableTakesOnlyNumberCharacters) {
  LongVar n(0);
  // The picture is the same ten-character text one as before; the numeric variable is what makes
  // the editor refuse the letter. The refused a costs one bell and leaves no gap, so the value is
  // 123.
  EXPECT_EQ(run(text_field(n.var, 0, &pictures::kText10),
                {key::kCtrlHome, '1', '2', 'a', '3', key::kEnter}),
            2);
  EXPECT_EQ(n.get(), 123);
  EXPECT_EQ(bells(), 1);
  EXPECT_EQ(console_.cursors()[1].shape, host::CursorShape::kBlock);
}

TEST_F(Editors, LongValueScrollsThroughTheWindow) {
  StringVar<20> v;
  // Queued ahead of run(), which appends Enter behind the fifteen letters. The variable holds
  // twenty characters but the window shows ten.
  keys_.text("abcdefghijklmno");
  EXPECT_EQ(run(text_field(v.var), {key::kEnter}), 2);
  EXPECT_EQ(v.text(), "abcdefghijklmno     ");
  // While the cursor stood after the fifteenth character, the window showed 6..15.
  const auto& last = console_.frames().back();
  EXPECT_EQ(frame_text(last, kRow, kCol, 10), "ghijklmno ");
  // The cursor is at offset 15 and the window begins at offset 6, so it stands 9 columns into the
  // field.
  EXPECT_EQ(console_.cursors().back().col, kCol + 9);
  // Completed: shown again from the first character.
  EXPECT_EQ(text_at(kRow, kCol, 10), "abcdefghij");
}

// --- Picture editor ----------------------------------------------------------------------------

TEST_F(Editors, DateTypedWithSlashes) {
  LongVar hired(0);
  EXPECT_EQ(
      run(text_field(hired.var, 0, &pictures::kDate), {'7', '/', '4', '/', '9', '1', key::kEnter}),
      2);
  EXPECT_EQ(hired.get(), date_number(7, 4, 1991));
  EXPECT_EQ(text_at(kRow, kCol, 8), " 7/04/91");
  const auto& f = console_.frames();
  // Seven keys give seven frames: f[0] is the field before typing and f[n] its state after n keys.
  // The first slash moves the lone 7 to the right of its group and puts the cursor on the day,
  // three columns in. The second slash fills the day with a zero, "04", where the month keeps a
  // blank.
  ASSERT_EQ(f.size(), 7u);
  EXPECT_EQ(frame_text(f[0], kRow, kCol, 8), "  /  /  ");
  EXPECT_EQ(frame_text(f[1], kRow, kCol, 8), "7 /  /  ");
  EXPECT_EQ(frame_text(f[2], kRow, kCol, 8), " 7/  /  ");
  EXPECT_EQ(console_.cursors()[2].col, kCol + 3);
  EXPECT_EQ(frame_text(f[4], kRow, kCol, 8), " 7/04/  ");
  EXPECT_EQ(bells(), 0);
}

TEST_F(Editors, DateTypedAsDigitsOverAnOldDate) {
  LongVar hired(date_number(5, 1, 1991));
  // No slashes are typed: once a group has its two digits, the next digit goes past the literal
  // into the following group.
  run(text_field(hired.var, 0, &pictures::kDate), {'1', '2', '2', '5', '9', '1', key::kEnter});
  EXPECT_EQ(hired.get(), date_number(12, 25, 1991));
  EXPECT_EQ(text_at(kRow, kCol, 8), "12/25/91");
}

TEST_F(Editors, InvalidDateIsRefusedAndTheCursorGoesBack) {
  LongVar hired(0);
  // Enter on February 30 is refused, so editing goes on in the same accept() call. Ctrl-Home and
  // six more digits then give a valid date, and the second Enter stores it.
  run(text_field(hired.var, 0, &pictures::kDate),
      {'0', '2', '3', '0', '9', '1', key::kEnter, key::kCtrlHome, '1', '2', '2', '5', '9', '1',
       key::kEnter});
  EXPECT_EQ(bells(), 1);
  EXPECT_EQ(hired.get(), date_number(12, 25, 1991));
  // After the refusal the field still showed 02/30/91 with the cursor at its start.
  const auto& f = console_.frames();
  // Guards the index below. Six digits and Enter are seven keys, so f[7] is the first frame after
  // the refusal.
  ASSERT_GE(f.size(), 8u);
  EXPECT_EQ(frame_text(f[7], kRow, kCol, 8), "02/30/91");
  EXPECT_EQ(console_.cursors()[7].col, kCol);
}

TEST_F(Editors, UntouchedBlankDateIsAccepted) {
  LongVar hired(0);
  // Zero is shown as a blank date, and Enter without typing leaves it at zero instead of refusing
  // it as invalid.
  run(text_field(hired.var, 0, &pictures::kDate), {key::kEnter});
  EXPECT_EQ(hired.get(), 0);
  EXPECT_EQ(bells(), 0);
}

TEST_F(Editors, TelephoneEnteredRightToLeft) {
  std::array<std::uint8_t, 8> bytes{};
  const Var phone = Var::real(bytes.data());
  keys_.text("2125551234");
  run(text_field(phone, kInsert, &pictures::kTelephone), {key::kEnter});
  EXPECT_DOUBLE_EQ(to_real(load(phone)), 2125551234.0);
  EXPECT_EQ(text_at(kRow, kCol, 13), "(212)555-1234");
  const auto& f = console_.frames();
  // The first digit clears every digit position and enters at the end of the first group;
  // the next ones push it left.
  EXPECT_EQ(frame_text(f[1], kRow, kCol, 13), "(  2)   -    ");
  EXPECT_EQ(frame_text(f[2], kRow, kCol, 13), "( 21)   -    ");
  // The first group is full after three digits, so the fourth enters at the right end of the
  // second.
  EXPECT_EQ(frame_text(f[4], kRow, kCol, 13), "(212)  5-    ");
  EXPECT_EQ(console_.cursors()[1].shape, host::CursorShape::kBlock);
}

TEST_F(Editors, RightToLeftGroupClosedByALiteral) {
  std::array<std::uint8_t, 8> bytes{};
  const Var phone = Var::real(bytes.data());
  // The parenthesis closes the first group after two digits. They stay at its right end and the
  // gap reads as zero, (021), so the number is 215551234.
  keys_.text("21)555-1234");
  run(text_field(phone, kInsert, &pictures::kTelephone), {key::kEnter});
  EXPECT_DOUBLE_EQ(to_real(load(phone)), 215551234.0);
  EXPECT_EQ(text_at(kRow, kCol, 13), "(021)555-1234");
}

TEST_F(Editors, FourDigitsRightToLeft) {
  LongVar birth(0);
  // The three digits are pushed left to 704, and the unfilled first position is shown as a zero.
  run(text_field(birth.var, kInsert, &pictures::kFourDigits), {'7', '0', '4', key::kEnter});
  EXPECT_EQ(birth.get(), 704);
  EXPECT_EQ(text_at(kRow, kCol, 4), "0704");
}

TEST_F(Editors, PictureOverwriteMovesTabsAndBackspace) {
  std::array<std::uint8_t, 8> bytes{};
  const Var phone = Var::real(bytes.data());
  // From (212)555-1234 the first group becomes 312, the second 955, then the first 812. The
  // position cleared by Backspace counts as zero, so 1234 becomes 1204.
  assign(phone, Value::of_real(2125551234.0));
  run(text_field(phone, 0, &pictures::kTelephone),
      {'3', key::kTab, '9', key::kShiftTab, '8', key::kEnd, key::kBackspace, key::kEnter});
  // 3 over the first digit; Tab to 555 and 9; Shift-Tab back to the first group and 8; End
  // and Backspace clear the digit before the last.
  EXPECT_DOUBLE_EQ(to_real(load(phone)), 8129551204.0);
  EXPECT_EQ(bells(), 0);
  // run() opens the screen afresh, so the first one is dropped before the second call.
  reset_screens();
  // Shift-Tab in the first group, Tab in the last: no group there.
  run(text_field(phone, 0, &pictures::kTelephone),
      {key::kShiftTab, key::kEnd, key::kTab, key::kEnter});
  EXPECT_EQ(bells(), 2);
}

TEST_F(Editors, PictureEscAndUp) {
  LongVar hired(date_number(5, 1, 1991));
  // Esc after typing starts again from the old value; a second Esc leaves.
  EXPECT_EQ(run(text_field(hired.var, 0, &pictures::kDate), {'1', key::kEsc, key::kEsc}), 1);
  EXPECT_EQ(hired.get(), date_number(5, 1, 1991));
  // f[2] follows the 1 and the first Esc, and shows the old date again.
  EXPECT_EQ(frame_text(console_.frames()[2], kRow, kCol, 8), " 5/01/91");
  EXPECT_EQ(keyboard::last_key(), key::kEsc);
  reset_screens();
  // Up leaves backward and throws away the typed 12: both the variable and the display return to
  // the old date.
  EXPECT_EQ(run(text_field(hired.var, 0, &pictures::kDate), {'1', '2', key::kUp}), 1);
  EXPECT_EQ(hired.get(), date_number(5, 1, 1991));
  EXPECT_EQ(text_at(kRow, kCol, 8), " 5/01/91");
}

TEST_F(Editors, PictureRefusesOtherKeys) {
  LongVar hired(0);
  run(text_field(hired.var, 0, &pictures::kDate), {'x', key::kCtrlPgUp, '-', key::kEnter});
  EXPECT_EQ(bells(), 3);  // no such literal ahead, a key above 255, no "-" in the picture
  // The refused keys changed nothing, so the final Enter accepts a field that is still blank.
  EXPECT_EQ(hired.get(), 0);
}

TEST_F(Editors, PictureOverflowStartsFromZero) {
  std::array<std::uint8_t, 8> bytes{};
  const Var phone = Var::real(bytes.data());
  assign(phone, Value::of_real(12345678901.0));  // eleven digits: shown as asterisks
  run(text_field(phone, 0, &pictures::kTelephone), {key::kUp});
  // The frame shown before the first key already holds the zeros; Up then leaves the field.
  EXPECT_EQ(frame_text(console_.frames()[0], kRow, kCol, 13), "(000)000-0000");
}

TEST_F(Editors, PictureLastPositionCompletesWithTheFlag) {
  LongVar birth(1231);
  // End goes to the last position and Right moves beyond it, which completes the field with its
  // value unchanged and no Enter.
  EXPECT_EQ(
      run(text_field(birth.var, kAutoComplete, &pictures::kFourDigits), {key::kEnd, key::kRight}),
      2);
  EXPECT_EQ(birth.get(), 1231);
  reset_screens();
  // The fourth digit fills the last position and completes the field in the same way.
  run(text_field(birth.var, kAutoComplete, &pictures::kFourDigits), {'0', '7', '0', '4'});
  EXPECT_EQ(birth.get(), 704);
}

TEST_F(Editors, InsSwitchesToRightToLeft) {
  LongVar birth(1231);
  // Ins changes to right-to-left entry, where the first digit clears the other positions: 1231
  // becomes 0009, not 9231.
  run(text_field(birth.var, 0, &pictures::kFourDigits), {key::kIns, '9', key::kEnter});
  EXPECT_EQ(birth.get(), 9);
}

}  // namespace
}  // namespace guild::screen
