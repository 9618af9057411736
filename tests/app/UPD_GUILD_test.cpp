// The member form on the in-memory console: its picture cell for cell, adding, changing and
// deleting a member on real files, the club lookup, the value checks, Ctrl-Enter, the ways
// out without a write and a write that fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/file_declarations.h"
#include "app/global_data.h"
#include "app/member_form_checks.h"
#include "app_fixture.h"
#include "files/record_ops.h"
#include "runtime/error.h"
#include "runtime/keys.h"
#include "runtime/procedures.h"
#include "runtime/runtime_fixture.h"
#include "runtime/values.h"
#include "screen/entry.h"
#include "screen/screen.h"

namespace guild {
namespace {

using host::Cell;
using host::CellGrid;
using testing::frame_text;

// The window is 25 x 50; with the current area at row 5, column 20, width 10 it is centred
// on the rows (row 1) and starts just right of the area (column 30).
constexpr int kTop = 1;
constexpr int kLeft = 30;

struct Member {
  std::string last, first, middle, club, position, address, city, state, zip;
  double home = 0, work = 0;
  std::int32_t hired = 0;
  std::int32_t birth = 0;
  std::string spouse, memo;
};

Member sample() {
  Member m;
  m.last = "SMITH";
  m.first = "JOHN";
  m.middle = "Q";
  m.club = "ROTARY";
  m.position = "TREASURER";
  m.address = "12 ELM STREET";
  m.city = "SPRINGFIELD";
  m.state = "IL";
  m.zip = "62701";
  m.home = 2125551234;
  m.work = 3125550000;
  m.hired = date_number(5, 1, 1991);
  m.birth = 704;
  m.spouse = "MARY";
  m.memo = "LIKES GOLF";
  return m;
}

class MemberForm : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    screen::set_current_area(5, 20, 1, 10);
  }

  static void fill(const Member& m) {
    app::clear_guild_record();
    assign(app::GLD_LAST(), Value::of_text(m.last));
    assign(app::GLD_FIRST(), Value::of_text(m.first));
    assign(app::GLD_FIRST_INTL(), Value::of_text(m.first.substr(0, 1)));
    assign(app::GLD_M(), Value::of_text(m.middle));
    assign(app::GLD_CLUB(), Value::of_text(m.club));
    assign(app::GLD_POSITION(), Value::of_text(m.position));
    assign(app::GLD_ADDRESS1(), Value::of_text(m.address));
    assign(app::GLD_CITY(), Value::of_text(m.city));
    assign(app::GLD_STATE(), Value::of_text(m.state));
    assign(app::GLD_ZIP(), Value::of_text(m.zip));
    assign(app::GLD_HOMEPHON(), Value::of_real(m.home));
    assign(app::GLD_WORKPHON(), Value::of_real(m.work));
    assign(app::GLD_HIRED(), Value::of(m.hired));
    assign(app::GLD_BIRTH(), Value::of(m.birth));
    assign(app::GLD_SPOUSE(), Value::of_text(m.spouse));
    assign(app::GLD_MEMO(), Value::of_text(m.memo));
  }

  // Adds a member and returns its record number.
  static std::int32_t add_member(const Member& m) {
    fill(m);
    files::add(app::GUILD());
    EXPECT_EQ(error_code(), 0);
    return files::pointer(app::GUILD());
  }
  static void add_organization(const char* name) {
    app::clear_organztn_record();
    assign(app::ORG_ORGANIZATION(), Value::of_text(name));
    files::add(app::ORGANZTN());
    ASSERT_EQ(error_code(), 0);
  }

  // As the browses call the form: change or delete read the record; add clears the buffer
  // and leaves the file without a current record.
  static void prepare_change(std::int32_t record, int action) {
    files::get(app::GUILD(), record);
    ASSERT_EQ(error_code(), 0);
    app::set_action(action);
  }
  static void prepare_add() {
    app::clear_guild_record();
    files::get(app::GUILD(), 0);
    app::set_action(app::kActionAdd);
  }

  // Scripts an add of a member of LIONS named `last` whose date joined is typed with `date`
  // (keys, then Enter); the other fields are left blank but the birthday, 7/04.
  void add_typing_the_date(const char* last, const std::vector<int>& date) {
    screen::set_current_area(5, 20, 1, 10);
    prepare_add();
    auto type = [this](const std::string& s) {
      for (char ch : s) keys_.add({static_cast<unsigned char>(ch)});
      keys_.add({key::kEnter});
    };
    type("LIONS");
    type(last);
    for (int i = 0; i < 9; ++i) type("");  // first name .. work telephone
    for (int k : date) keys_.add({k});
    keys_.add({key::kEnter});
    type("0704");  // birthday
    keys_.add({key::kCtrlEnter});
  }
  void add_typing_the_date(const char* last, std::string_view date) {
    std::vector<int> keys;
    for (char ch : date) keys.push_back(static_cast<unsigned char>(ch));
    add_typing_the_date(last, keys);
  }
  // The date joined stored for the member named `last`, read through the name key.
  static std::int32_t stored_join_date(const char* last) {
    assign(app::GLD_LAST(), Value::of_text(last));
    files::get(app::GUILD(), files::key_of(app::GUILD(), app::kGldByName));
    EXPECT_EQ(error_code(), 0);
    return to_long(load(app::GLD_HIRED()));
  }

  // Runs the form on the scripted keys; the exit code when the program ended, -1 when the
  // form returned.
  static int run() { return AppTest::run("UPD_GUILD"); }

  // The members in record order, as (last name, record number) pairs, read from the file.
  static std::vector<std::string> last_names() {
    std::vector<std::string> names;
    files::set(app::GUILD());
    for (;;) {
      files::next(app::GUILD());
      if (error_code() != 0) break;
      names.push_back(clip(load(app::GLD_LAST()).text));
    }
    return names;
  }
  static std::string text_of(const Var& v) { return clip(load(v).text); }
  static double number_of(const Var& v) { return to_real(load(v)); }

  // Characters and colour of the window's cells in a frame (window-relative coordinates).
  static std::string window_text(const CellGrid& frame, int row, int col, int count) {
    return frame_text(frame, kTop + row - 1, kLeft + col - 1, count);
  }
  static std::uint8_t window_attr(const CellGrid& frame, int row, int col) {
    return testing::frame_attr(frame, kTop + row - 1, kLeft + col - 1);
  }
  const CellGrid& last_frame() const { return console_.frames().back(); }
  int bells() const { return console_.bells(); }
};

// --- The picture ---------------------------------------------------------------------------

// The window as the layout describes it, built independently of the form's table.
class ExpectedForm {
 public:
  ExpectedForm() {
    grid_.fill(Cell{' ', 0x07});
    for (int r = 1; r <= 25; ++r) {
      for (int c = 1; c <= 50; ++c) at(r, c) = Cell{' ', 0x4F};
    }
    put(1, 1, 0xC9);
    put(1, 50, 0xBB);
    put(25, 1, 0xC8);
    put(25, 50, 0xBC);
    for (int c = 2; c <= 49; ++c) {
      put(1, c, 0xCD);
      put(25, c, 0xCD);
    }
    for (int r = 2; r <= 24; ++r) {
      put(r, 1, 0xBA);
      put(r, 50, 0xBA);
    }
    text(2, 20, "Update GUILD", 0x40);
    text(4, 5, " press any key & enter for CLUB listings:", 0x0F);
    text(5, 4, "CLUB\\ORGZTN:");
    text(6, 5, "LAST NAME");
    text(7, 5, "FIRST NAME:");
    text(8, 5, "MIDDLE INITIAL:");
    text(9, 5, "OFFICE HELD:");
    text(10, 5, "STREET");
    text(11, 5, "CITY");
    text(12, 5, "STATE");
    text(13, 5, "ZIP_CODE  :");
    text(14, 3, "  HOMEPHON ");
    text(15, 3, "  WORKPHON ");
    text(16, 5, "DATE JOINED:");
    text(17, 3, "  BIRTHDA");
    text(17, 12, "Y");
    text(18, 5, "SPOUSE   ");
    text(19, 5, "MEMO:");
    for (int r : {6, 10, 11, 12, 14, 15, 17, 18}) text(r, 15, ":");
    text(7, 40, "(");
    text(7, 42, ")");
    for (int r = 12; r <= 17; ++r) text(r, 30, std::string(18, ' '), 0x0F);
    text(12, 35, "PRESS:", 0x0F);
    text(13, 33, "Enter", 0x0F);
    text(14, 32, "(for Next Field)", 0x0F);
    text(15, 33, "Control-Enter", 0x0F);
    text(16, 32, "(to Save Screen)", 0x0F);
  }
  // A value shown at a window position, in the colour already there (or `attr`).
  void text(int r, int c, const std::string& s, int attr = -1) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      Cell& cell = at(r, c + static_cast<int>(i));
      cell.ch = static_cast<std::uint8_t>(s[i]);
      if (attr >= 0) cell.attr = static_cast<std::uint8_t>(attr);
    }
  }
  void colour(int r, int c, int width, std::uint8_t attr) {
    for (int i = 0; i < width; ++i) at(r, c + i).attr = attr;
  }
  const CellGrid& grid() const { return grid_; }

 private:
  Cell& at(int r, int c) {
    return grid_[static_cast<std::size_t>((kTop + r - 2) * 80 + (kLeft + c - 2))];
  }
  void put(int r, int c, std::uint8_t ch) { at(r, c).ch = ch; }
  CellGrid grid_;
};

void expect_same_picture(const CellGrid& got, const CellGrid& want) {
  int mismatches = 0;
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const Cell g = got[static_cast<std::size_t>((r - 1) * 80 + c - 1)];
      const Cell w = want[static_cast<std::size_t>((r - 1) * 80 + c - 1)];
      if (g.ch != w.ch || g.attr != w.attr) {
        if (++mismatches <= 20) {
          ADD_FAILURE() << "row " << r << " col " << c << ": got '" << char(g.ch) << "' "
                        << std::hex << int(g.attr) << ", want '" << char(w.ch) << "' "
                        << int(w.attr);
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST_F(MemberForm, ChangeShowsTheRecordInTheLayoutCellForCell) {
  add_organization("ROTARY");
  const std::int32_t record = add_member(sample());
  prepare_change(record, app::kActionChange);
  keys_.add({key::kCtrlEsc});
  ASSERT_EQ(run(), -1);
  ASSERT_FALSE(console_.frames().empty());

  ExpectedForm expected;
  expected.text(3, 10, "    Record will be Changed    ");
  expected.text(7, 41, "J");
  expected.text(5, 17, "ROTARY                   ");
  expected.text(6, 17, "SMITH               ");
  expected.text(7, 17, "JOHN                ");
  expected.text(8, 21, "Q");
  expected.text(9, 18, "TREASURER      ");
  expected.text(10, 17, "12 ELM STREET       ");
  expected.text(11, 17, "SPRINGFIELD         ");
  expected.text(12, 17, "IL");
  expected.text(13, 17, "62701     ");
  expected.text(14, 17, "(212)555-1234");
  expected.text(15, 17, "(312)555-0000");
  expected.text(16, 18, " 5/01/91");
  expected.text(17, 17, "0704");
  expected.text(18, 17, "MARY           ");
  expected.text(19, 11, "LIKES GOLF");
  // The club field is being edited: it shows in the selection colour.
  expected.colour(5, 17, 25, 0x70);
  expect_same_picture(console_.frames().front(), expected.grid());
  EXPECT_EQ(app::action(), app::kActionChange);
}

TEST_F(MemberForm, DeleteShowsTheRecordAndWaitsOnTheConfirmation) {
  const std::int32_t record = add_member(sample());
  prepare_change(record, app::kActionDelete);
  keys_.add({key::kEsc});
  ASSERT_EQ(run(), -1);
  ASSERT_EQ(console_.frames().size(), 1u);
  const CellGrid& frame = console_.frames().front();
  EXPECT_EQ(window_text(frame, 3, 10, 30), "     Press Enter to Delete    ");
  EXPECT_EQ(window_text(frame, 6, 17, 20), "SMITH               ");
  // No field is edited: the club is in its normal colour, the cursor is hidden.
  EXPECT_EQ(window_attr(frame, 5, 17), 0x4F);
  EXPECT_EQ(console_.cursors().front().shape, host::CursorShape::kHidden);
  // Esc on the prompt leaves the form with the record kept and the action code unchanged.
  EXPECT_EQ(app::action(), app::kActionDelete);
  EXPECT_EQ(last_names(), std::vector<std::string>{"SMITH"});
}

// --- Writing -------------------------------------------------------------------------------

TEST_F(MemberForm, EnterOnTheConfirmationDeletesTheMember) {
  add_member(sample());
  Member other = sample();
  other.last = "JONES";
  const std::int32_t record = add_member(other);
  prepare_change(record, app::kActionDelete);
  keys_.add({key::kEnter});
  ASSERT_EQ(run(), -1);
  EXPECT_EQ(app::action(), app::kActionDone);
  EXPECT_EQ(last_names(), std::vector<std::string>{"SMITH"});
  EXPECT_EQ(bells(), 0);
}

TEST_F(MemberForm, OtherKeysOnTheConfirmationRingAndAskAgain) {
  const std::int32_t record = add_member(sample());
  prepare_change(record, app::kActionDelete);
  keys_.add({'y', key::kDel, ' ', key::kEsc});
  ASSERT_EQ(run(), -1);
  EXPECT_EQ(bells(), 3);
  EXPECT_EQ(keys_.remaining(), 0u);
  EXPECT_EQ(app::action(), app::kActionDelete);
  EXPECT_EQ(last_names(), std::vector<std::string>{"SMITH"});
}

// Ctrl-Enter on the confirmation confirms as Enter does: its complete-all pass reaches the
// prompt with no key, and the member is deleted.
TEST_F(MemberForm, CtrlEnterOnTheConfirmationDeletesTheMember) {
  add_member(sample());
  Member other = sample();
  other.last = "JONES";
  const std::int32_t record = add_member(other);
  prepare_change(record, app::kActionDelete);
  keys_.add({key::kCtrlEnter});
  ASSERT_EQ(run(), -1);
  EXPECT_EQ(keys_.remaining(), 0u);
  EXPECT_EQ(bells(), 0);
  EXPECT_EQ(app::action(), app::kActionDone);
  EXPECT_EQ(last_names(), std::vector<std::string>{"SMITH"});
}

TEST_F(MemberForm, CtrlEnterInTheLastNameSavesTheChange) {
  add_organization("ROTARY");
  const std::int32_t record = add_member(sample());
  prepare_change(record, app::kActionChange);
  // Enter through the club, a new last name, then Ctrl-Enter.
  keys_.add({key::kEnter, key::kCtrlHome});
  for (char c : std::string("BAKER")) keys_.add({c});
  keys_.add({key::kCtrlEnter});
  ASSERT_EQ(run(), -1);
  EXPECT_EQ(app::action(), app::kActionDone);
  EXPECT_EQ(last_names(), std::vector<std::string>{"BAKER"});
  files::get(app::GUILD(), record);
  ASSERT_EQ(error_code(), 0);
  EXPECT_EQ(text_of(app::GLD_FIRST()), "JOHN");
  EXPECT_EQ(text_of(app::GLD_CLUB()), "ROTARY");
  EXPECT_EQ(number_of(app::GLD_HOMEPHON()), 2125551234.0);
  EXPECT_EQ(to_long(load(app::GLD_BIRTH())), 704);
  EXPECT_EQ(text_of(app::GLD_MEMO()), "LIKES GOLF");
  // The new name went into the key file as well.
  app::clear_guild_record();
  assign(app::GLD_LAST(), Value::of_text("BAKER"));
  assign(app::GLD_FIRST(), Value::of_text("JOHN"));
  assign(app::GLD_M(), Value::of_text("Q"));
  files::get(app::GUILD(), files::key_of(app::GUILD(), app::kGldByName));
  EXPECT_EQ(error_code(), 0);
  EXPECT_EQ(files::pointer(app::GUILD()), record);
}

TEST_F(MemberForm, AddingThroughEveryFieldWritesTheFirstInitial) {
  add_organization("LIONS");
  prepare_add();
  auto type = [this](const std::string& s) {
    for (char c : s) keys_.add({static_cast<unsigned char>(c)});
    keys_.add({key::kEnter});
  };
  type("LIONS");
  type("WILSON");
  type("Ann");
  type("B");
  type("SECRETARY");
  type("1 MAIN ST");
  type("DENVER");
  type("CO");
  type("80202");
  type("");      // home telephone left at 0
  type("");      // work telephone left at 0
  type("");      // date joined left empty
  type("1231");  // birthday
  type("JIM");
  // The memo: Enter on each of its six rows completes it; the save stop then adds.
  for (int i = 0; i < 6; ++i) keys_.add({key::kEnter});
  ASSERT_EQ(run(), -1);
  EXPECT_EQ(app::action(), app::kActionDone);
  ASSERT_EQ(last_names(), std::vector<std::string>{"WILSON"});
  EXPECT_EQ(text_of(app::GLD_FIRST()), "Ann");
  EXPECT_EQ(text_of(app::GLD_FIRST_INTL()), "A");
  EXPECT_EQ(text_of(app::GLD_CLUB()), "LIONS");
  EXPECT_EQ(text_of(app::GLD_M()), "B");
  EXPECT_EQ(text_of(app::GLD_POSITION()), "SECRETARY");
  EXPECT_EQ(text_of(app::GLD_ZIP()), "80202");
  EXPECT_EQ(number_of(app::GLD_HOMEPHON()), 0.0);
  EXPECT_EQ(to_long(load(app::GLD_BIRTH())), 1231);
  EXPECT_EQ(text_of(app::GLD_SPOUSE()), "JIM");
  EXPECT_EQ(bells(), 0);
  // Once the first name was typed, the initial between the parentheses showed A.
  EXPECT_EQ(window_text(last_frame(), 7, 40, 3), "(A)");
  EXPECT_EQ(window_text(last_frame(), 3, 10, 30), "     Record will be Added     ");
}

// Fields whose stored bytes are NUL (a record written by another program) show as blanks;
// left untouched they are saved as they were read, so neither the record nor the key
// entries built from it change. Ctrl-Enter at once and Enter through every field alike.
TEST_F(MemberForm, UntouchedNulFieldsAreSavedByteForByte) {
  add_organization("ROTARY");
  const std::int32_t record = add_member(sample());
  files::get(app::GUILD(), record);
  ASSERT_EQ(error_code(), 0);
  std::memset(app::guild_record().m, 0, sizeof app::guild_record().m);
  std::memset(app::guild_record().position, 0, sizeof app::guild_record().position);
  std::memset(app::guild_record().spouse, 0, sizeof app::guild_record().spouse);
  std::memset(app::guild_memo() + 35, 0, 35);  // the memo's second line
  files::put(app::GUILD());
  ASSERT_EQ(error_code(), 0);
  files::get(app::GUILD(), record);
  const app::GuildRecord before = app::guild_record();
  const std::string memo_before(reinterpret_cast<const char*>(app::guild_memo()),
                                app::kGuildMemoSize);
  auto key_files = [this] {
    std::string all;
    for (int k = 1; k <= 6; ++k) {
      all += testing::read_file(folder_ / ("GUILD.K0" + std::to_string(k)));
    }
    return all;
  };
  const std::string keys_before = key_files();

  struct Way {
    const char* name;
    std::vector<int> keys;
  };
  std::vector<int> through(20, key::kEnter);  // 14 fields and 6 memo lines
  for (const Way& way : {Way{"Ctrl-Enter", {key::kCtrlEnter}}, Way{"Enter", through}}) {
    SCOPED_TRACE(way.name);
    screen::set_current_area(5, 20, 1, 10);
    prepare_change(record, app::kActionChange);
    for (int k : way.keys) keys_.add({k});
    ASSERT_EQ(run(), -1);
    EXPECT_EQ(app::action(), app::kActionDone);
    // Shown as blanks while the form was up.
    EXPECT_EQ(window_text(console_.frames().at(0), 18, 17, 15), std::string(15, ' '));
    files::get(app::GUILD(), record);
    ASSERT_EQ(error_code(), 0);
    EXPECT_EQ(std::memcmp(&app::guild_record(), &before, sizeof before), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(app::guild_memo()), app::kGuildMemoSize),
              memo_before);
    EXPECT_EQ(key_files(), keys_before);
  }
}

// A two-digit year typed in the date joined is the latest such year not after today: with
// today 2 January 2027, 06/01/05 is 2005, 06/01/75 1975 and 06/01/50 1950 (a window fixed at
// 1969-2068 made that 2050, a join date in the future).
TEST_F(MemberForm, TypedTwoDigitJoinYearsAreTheLatestNotAfterToday) {
  host::set_fixed_clock(host::LocalTime{2027, 1, 2, 12, 0, 0, 0});
  struct Case {
    const char* last;
    const char* typed;
    std::int32_t stored;
    const char* shown;
  };
  add_organization("LIONS");
  for (const Case& c : {Case{"ALPHA", "06/01/05", date_number(6, 1, 2005), " 6/01/05"},
                        Case{"BRAVO", "06/01/75", date_number(6, 1, 1975), " 6/01/75"},
                        Case{"CHARLIE", "06/01/50", date_number(6, 1, 1950), " 6/01/50"},
                        Case{"DELTA", "01/02/27", date_number(1, 2, 2027), " 1/02/27"},
                        Case{"ECHO", "01/03/27", date_number(1, 3, 1927), " 1/03/27"}}) {
    SCOPED_TRACE(c.typed);
    add_typing_the_date(c.last, c.typed);
    ASSERT_EQ(run(), -1);
    EXPECT_EQ(app::action(), app::kActionDone);
    EXPECT_EQ(window_text(last_frame(), 16, 18, 8), c.shown);
    EXPECT_EQ(stored_join_date(c.last), c.stored);
  }
}

// A year typed with four digits is stored whole, though the picture shows two: the digits
// move in from the right. Overwrite and calculator (Ins) entry alike; a future year typed in
// full is taken as typed, and three year digits are no date (the bell, and the field again).
TEST_F(MemberForm, AJoinYearTypedWithFourDigitsIsStoredWhole) {
  host::set_fixed_clock(host::LocalTime{2027, 1, 2, 12, 0, 0, 0});
  struct Case {
    const char* last;
    std::vector<int> keys;
    std::int32_t stored;
    const char* shown;
  };
  // The keys of `text`, after the keys `before`.
  auto typed = [](std::string_view text, std::vector<int> before = {}) {
    for (char ch : text) before.push_back(static_cast<unsigned char>(ch));
    return before;
  };
  std::vector<int> three_digits = typed("03/15/198");
  three_digits.push_back(key::kEnter);
  add_organization("LIONS");
  const Case cases[] = {
      {"ALPHA", typed("03/15/1985"), date_number(3, 15, 1985), " 3/15/85"},
      {"BRAVO", typed("03/15/2024"), date_number(3, 15, 2024), " 3/15/24"},
      {"CHARLIE", typed("03151965"), date_number(3, 15, 1965), " 3/15/65"},
      {"DELTA", typed("1/1/1801"), date_number(1, 1, 1801), " 1/01/01"},
      {"ECHO", typed("12/31/2099"), date_number(12, 31, 2099), "12/31/99"},
      {"FOXTROT", typed("03/15/2030"), date_number(3, 15, 2030), " 3/15/30"},
      {"GOLF", typed("03151901", {key::kIns}), date_number(3, 15, 1901), " 3/15/01"},
      {"HOTEL", typed("03/15/85", three_digits), date_number(3, 15, 1985), " 3/15/85"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last);
    add_typing_the_date(c.last, c.keys);
    ASSERT_EQ(run(), -1);
    EXPECT_EQ(app::action(), app::kActionDone);
    EXPECT_EQ(window_text(last_frame(), 16, 18, 8), c.shown);
    EXPECT_EQ(stored_join_date(c.last), c.stored);
  }
}

// A join date the picture cannot show whole (two year digits for 1801-2099) is saved as it
// was stored when its field is left as it reads: Ctrl-Enter at once, Enter through every
// field, or a change to another field. Reading the two digits back once moved 1901 to 2001
// and 2069 to 1969.
TEST_F(MemberForm, AnUntouchedJoinDateKeepsItsStoredCentury) {
  host::set_fixed_clock(host::LocalTime{2027, 1, 2, 12, 0, 0, 0});
  add_organization("ROTARY");
  struct Way {
    const char* name;
    std::vector<int> keys;
    const char* first;  // the first name after the save
  };
  std::vector<int> through(20, key::kEnter);  // 14 fields and 6 memo lines
  std::vector<int> rename = {key::kEnter, key::kEnter, 'P',           'A',
                             'U',         'L',         key::kCtrlEnd, key::kCtrlEnter};
  const Way ways[] = {{"Ctrl-Enter", {key::kCtrlEnter}, "JOHN"},
                      {"Enter", through, "JOHN"},
                      {"first name changed", rename, "PAUL"}};
  for (const std::int32_t hired :
       {date_number(1, 1, 1801), date_number(3, 1, 1901), date_number(6, 1, 1926),
        date_number(3, 1, 1965), date_number(1, 1, 2069), date_number(12, 31, 2099)}) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::to_string(hired) + " " + way.name);
      Member m = sample();
      m.hired = hired;
      const std::int32_t record = add_member(m);
      screen::set_current_area(5, 20, 1, 10);
      prepare_change(record, app::kActionChange);
      for (int k : way.keys) keys_.add({k});
      ASSERT_EQ(run(), -1);
      EXPECT_EQ(app::action(), app::kActionDone);
      files::get(app::GUILD(), record);
      ASSERT_EQ(error_code(), 0);
      EXPECT_EQ(to_long(load(app::GLD_HIRED())), hired);
      EXPECT_EQ(text_of(app::GLD_FIRST()), way.first);
      files::erase(app::GUILD());
      ASSERT_EQ(error_code(), 0);
    }
  }
}

TEST_F(MemberForm, CtrlEnterInTheFirstNameWritesItsInitial) {
  add_organization("ROTARY");
  const std::int32_t record = add_member(sample());
  prepare_change(record, app::kActionChange);
  keys_.add({key::kEnter, key::kEnter, key::kCtrlHome, 'A', 'n', 'n', key::kCtrlEnter});
  ASSERT_EQ(run(), -1);
  EXPECT_EQ(app::action(), app::kActionDone);
  files::get(app::GUILD(), record);
  EXPECT_EQ(text_of(app::GLD_FIRST()), "Ann");
  EXPECT_EQ(text_of(app::GLD_FIRST_INTL()), "A");
  EXPECT_EQ(text_of(app::GLD_LAST()), "SMITH");
}

// --- Leaving without a write -----------------------------------------------------------------

TEST_F(MemberForm, EscInTheClubFieldLeavesWithoutWriting) {
  const std::int32_t record = add_member(sample());
  prepare_change(record, app::kActionChange);
  keys_.add({key::kEsc});
  ASSERT_EQ(run(), -1);
  EXPECT_EQ(app::action(), app::kActionChange);
  EXPECT_EQ(keys_.remaining(), 0u);
}

TEST_F(MemberForm, CtrlEscFromALaterFieldLeavesTheFileAsItWas) {
  add_organization("ROTARY");
  const std::int32_t record = add_member(sample());
  prepare_change(record, app::kActionChange);
  keys_.add({key::kEnter, key::kEnter, key::kCtrlHome, 'X', key::kEnter, key::kCtrlEsc});
  ASSERT_EQ(run(), -1);
  EXPECT_EQ(app::action(), app::kActionChange);
  // The buffer holds what was typed, the file does not.
  EXPECT_EQ(text_of(app::GLD_FIRST()), "X");
  files::get(app::GUILD(), record);
  EXPECT_EQ(text_of(app::GLD_FIRST()), "JOHN");
}

TEST_F(MemberForm, EscOnAnAddWithNothingTypedAddsNothing) {
  prepare_add();
  keys_.add({key::kEsc});
  ASSERT_EQ(run(), -1);
  EXPECT_EQ(app::action(), app::kActionAdd);
  EXPECT_TRUE(last_names().empty());
}

// --- The club ------------------------------------------------------------------------------

TEST_F(MemberForm, AKnownOrBlankClubIsTakenWithoutTheList) {
  for (const char* club : {"ROTARY", "rotary", ""}) {
    SCOPED_TRACE(club);
    add_organization("ROTARY");
    Member m = sample();
    m.club = club;
    const std::int32_t record = add_member(m);
    prepare_change(record, app::kActionChange);
    keys_.add({key::kEnter, key::kCtrlEnter});
    ASSERT_EQ(run(), -1);
    EXPECT_EQ(app::action(), app::kActionDone);
    files::get(app::GUILD(), record);
    EXPECT_EQ(text_of(app::GLD_CLUB()), club);
    files::close_all_files();
    std::filesystem::remove(folder_ / "GUILD.DAT");
    std::filesystem::remove(folder_ / "ORGANZTN.DAT");
    ASSERT_EQ(files::create(app::GUILD()), 0);
    ASSERT_EQ(files::create(app::ORGANZTN()), 0);
  }
}

// A club that is not in the organization file opens the pick list at the first name not
// below the one typed; Enter there takes the highlighted organization into the club field.
TEST_F(MemberForm, AnUnknownClubIsPickedFromTheList) {
  add_organization("KIWANIS");
  add_organization("ROTARY");
  add_organization("ZONTA");
  Member m = sample();
  m.club = "ROT";
  const std::int32_t record = add_member(m);
  prepare_change(record, app::kActionChange);
  // Enter on the club opens the list; Enter picks; the form goes on in the last name,
  // where Ctrl-Enter saves.
  keys_.add({key::kEnter, key::kEnter, key::kCtrlEnter});
  ASSERT_EQ(run(), -1);
  EXPECT_EQ(app::action(), app::kActionDone);
  EXPECT_EQ(keys_.remaining(), 0u);
  files::get(app::GUILD(), record);
  EXPECT_EQ(text_of(app::GLD_CLUB()), "ROTARY");
  // The list was drawn over the form while it waited for the pick.
  bool list_shown = false;
  for (const CellGrid& frame : console_.frames()) {
    for (int r = 1; r <= 25; ++r) {
      if (frame_text(frame, r).find("CHANGE CLUB (ORGANIZATION)") != std::string::npos) {
        list_shown = true;
      }
    }
  }
  EXPECT_TRUE(list_shown);
}

TEST_F(MemberForm, EscInThePickListLeavesTheClubAsTypedAndTheCursorInIt) {
  add_organization("ROTARY");
  Member m = sample();
  m.club = "ROT";
  const std::int32_t record = add_member(m);
  prepare_change(record, app::kActionChange);
  keys_.add({key::kEnter, key::kEsc, key::kCtrlEsc});
  ASSERT_EQ(run(), -1);
  EXPECT_EQ(keys_.remaining(), 0u);
  // The form is back, editing the club; the action code is the form's own again.
  const CellGrid& frame = last_frame();
  EXPECT_EQ(window_text(frame, 5, 17, 25), "ROT                      ");
  EXPECT_EQ(window_attr(frame, 5, 17), 0x70);
  EXPECT_EQ(window_attr(frame, 6, 17), 0x4F);
  EXPECT_EQ(window_text(frame, 2, 20, 12), "Update GUILD");
  EXPECT_EQ(app::action(), app::kActionChange);
  EXPECT_EQ(text_of(app::GLD_CLUB()), "ROT");
  files::get(app::GUILD(), record);
  EXPECT_EQ(text_of(app::GLD_CLUB()), "ROT");
}

// Ctrl-Enter in the club field runs the check in the pass: the list opens, and after the
// pick the pass goes on through the other checks to the save.
TEST_F(MemberForm, CtrlEnterInTheClubOpensTheListDuringThePass) {
  add_organization("KIWANIS");
  add_organization("ROTARY");
  prepare_add();
  // The new member's birthday is still 0: the pass stops there with the bell, 0704 is
  // typed and Ctrl-Enter saves.
  keys_.add({'R', 'O', 'T', key::kCtrlEnter, key::kEnter, '0', '7', '0', '4', key::kCtrlEnter});
  ASSERT_EQ(run(), -1);
  EXPECT_EQ(keys_.remaining(), 0u);
  EXPECT_EQ(bells(), 1);
  EXPECT_EQ(app::action(), app::kActionDone);
  files::set(app::GUILD());
  files::next(app::GUILD());
  ASSERT_EQ(error_code(), 0);
  EXPECT_EQ(text_of(app::GLD_CLUB()), "ROTARY");
  EXPECT_EQ(to_long(load(app::GLD_BIRTH())), 704);
}

// --- The value checks ----------------------------------------------------------------------

TEST(MemberFormChecks, TelephoneNumbersHaveAtMostTenDigits) {
  struct Case {
    Value number;
    bool acceptable;
  };
  const Case cases[] = {
      {Value::of(0), true},
      {Value::of_real(2125551234), true},
      {Value::of_real(9999999999.0), true},
      {Value::of_real(10000000000.0), false},
      {Value::of_real(12345678901.0), false},
      {Value::of(-1), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::telephone_acceptable(c.number), c.acceptable) << to_real(c.number);
  }
}

TEST(MemberFormChecks, ABirthdayMustBeGiven) {
  struct Case {
    std::int32_t month_day;
    bool acceptable;
  };
  for (const Case& c : {Case{0, false}, Case{1, true}, Case{704, true}, Case{1231, true},
                        Case{9999, true}, Case{10000, false}, Case{-704, false}}) {
    EXPECT_EQ(app::birthday_acceptable(Value::of(c.month_day)), c.acceptable) << c.month_day;
  }
}

TEST_F(MemberForm, TelephoneNumbersAtTheBoundsAreSaved) {
  add_organization("ROTARY");
  Member m = sample();
  m.home = 9999999999.0;
  m.work = 0;
  const std::int32_t record = add_member(m);
  prepare_change(record, app::kActionChange);
  keys_.add({key::kCtrlEnter});
  ASSERT_EQ(run(), -1);
  EXPECT_EQ(app::action(), app::kActionDone);
  EXPECT_EQ(bells(), 0);
  files::get(app::GUILD(), record);
  EXPECT_EQ(number_of(app::GLD_HOMEPHON()), 9999999999.0);
  EXPECT_EQ(number_of(app::GLD_WORKPHON()), 0.0);
}

TEST_F(MemberForm, ABirthdayLeftAtZeroStopsTheSaveInItsField) {
  add_organization("ROTARY");
  Member m = sample();
  m.birth = 0;
  const std::int32_t record = add_member(m);
  prepare_change(record, app::kActionChange);
  // Ctrl-Enter runs through the fields and stops at the birthday with the bell; the cursor
  // is then in the birthday field, where 0101 is typed and Ctrl-Enter saves.
  keys_.add({key::kCtrlEnter, '0', '1', '0', '1', key::kCtrlEnter});
  ASSERT_EQ(run(), -1);
  EXPECT_EQ(bells(), 1);
  EXPECT_EQ(app::action(), app::kActionDone);
  files::get(app::GUILD(), record);
  EXPECT_EQ(to_long(load(app::GLD_BIRTH())), 101);
  // While the birthday was refused, the form waited in that field with the file unchanged.
  const CellGrid& refused = console_.frames().at(1);
  EXPECT_EQ(window_attr(refused, 17, 17), 0x70);
  EXPECT_EQ(window_text(refused, 17, 17, 4), "0000");
}

TEST_F(MemberForm, ABirthdayOfZeroTypedWithEnterIsRefused) {
  add_organization("ROTARY");
  Member m = sample();
  m.birth = 0;
  const std::int32_t record = add_member(m);
  prepare_change(record, app::kActionChange);
  for (int i = 0; i < 13; ++i) keys_.add({key::kEnter});  // club .. the birthday
  keys_.add({key::kCtrlEsc});
  ASSERT_EQ(run(), -1);
  EXPECT_EQ(bells(), 1);
  EXPECT_EQ(app::action(), app::kActionChange);
  // Still on the birthday when Ctrl-Esc came.
  EXPECT_EQ(window_attr(last_frame(), 17, 17), 0x70);
  EXPECT_EQ(window_attr(last_frame(), 18, 17), 0x4F);
}

// --- A write that fails --------------------------------------------------------------------

// A change without a current record cannot be put back: the stop window shows the error;
// going on from it returns without taking the record as saved.
TEST_F(MemberForm, AFailedWriteShowsTheStopWindowAndKeepsTheActionCode) {
  add_organization("ROTARY");
  fill(sample());
  files::get(app::GUILD(), 0);
  app::set_action(app::kActionChange);
  keys_.add({key::kCtrlEnter, key::kEnter});
  ASSERT_EQ(run(), -1);
  EXPECT_EQ(app::action(), app::kActionChange);
  EXPECT_TRUE(last_names().empty());
  const std::string quoted = "'" + error_text_of(kRecordNotAvailable) + "'";
  bool shown = false;
  for (const CellGrid& frame : console_.frames()) {
    for (int r = 1; r <= 25; ++r) {
      if (frame_text(frame, r).find(quoted) != std::string::npos) shown = true;
    }
  }
  EXPECT_TRUE(shown) << quoted;
}

TEST_F(MemberForm, EscInTheStopWindowAfterAFailedWriteEndsTheProgram) {
  fill(sample());
  assign(app::GLD_CLUB(), Value::of_text(""));
  files::get(app::GUILD(), 0);
  app::set_action(app::kActionDelete);
  keys_.add({key::kEnter, key::kEsc});
  EXPECT_EQ(run(), 0);
}

}  // namespace
}  // namespace guild
