// What an operator of a shared folder sees of another operator's work, with both in this
// process: JOHN runs the screens, MARY is a second declaration of the member file with an
// operator list of her own (her openings' locks exclude his as another program's would).
// The keys come from a timeline that also lets MARY act, and lets time pass, between two
// keys; the windows are read cell for cell at the moment they wait for a key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "app/file_declarations.h"
#include "app/global_data.h"
#include "app/who_window.h"
#include "files/operator_list.h"
#include "files/record_ops.h"
#include "files/shared_access.h"
#include "member_browse_fixture.h"
#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "runtime/video.h"
#include "shared/shared_test_support.h"

namespace guild::app::testing {
namespace {

using files::sharedtest::other_guild;

// Keys, pauses and actions in order. A pause answers "no key" (the keyboard's idle poll
// runs) until its milliseconds of the timeline's clock have passed.
class Timeline : public host::KeySource {
 public:
  Timeline& key(int code) { return push(code); }
  Timeline& text(const std::string& s) {
    for (char c : s) push(static_cast<unsigned char>(c));
    return *this;
  }
  Timeline& pause(long long ms) { return push(Pause{ms}); }
  Timeline& then(std::function<void()> action) { return push(std::move(action)); }
  long long now() const { return now_; }
  std::size_t remaining() const { return steps_.size(); }

  int read_key(int timeout_ms) override {
    for (;;) {
      if (steps_.empty()) throw host::ScriptExhausted();
      Step& step = steps_.front();
      if (auto* action = std::get_if<std::function<void()>>(&step)) {
        const std::function<void()> run = std::move(*action);
        steps_.pop_front();
        run();
        continue;
      }
      if (auto* pause = std::get_if<Pause>(&step)) {
        const long long spent = std::min<long long>(pause->ms, std::max(1, timeout_ms));
        now_ += spent;
        pause->ms -= spent;
        if (pause->ms <= 0) steps_.pop_front();
        return 0;
      }
      const int code = std::get<int>(step);
      steps_.pop_front();
      now_ += 10;
      return code;
    }
  }
  int peek_key() override {
    if (steps_.empty()) return 0;
    const int* code = std::get_if<int>(&steps_.front());
    return code != nullptr ? *code : 0;
  }

 private:
  struct Pause {
    long long ms;
  };
  using Step = std::variant<int, Pause, std::function<void()>>;
  Timeline& push(Step step) {
    steps_.push_back(std::move(step));
    return *this;
  }
  std::deque<Step> steps_;
  long long now_ = 1'000'000;
};

class SharedScreens : public MemberBrowseTest {
 protected:
  void SetUp() override {
    MemberBrowseTest::SetUp();
    files::close_all_files();
    ASSERT_EQ(files::OperatorList::create("."), "");
    join(files::operator_list(), "JOHN");
    join(mary_list_, "MARY");
    keyboard::attach(&timeline_);
    keyboard::set_clock([this] { return timeline_.now(); });
    // The timelines below are written for polls two seconds apart; the default has a test of
    // its own.
    ::setenv("GUILD_REFRESH", "2", 1);
  }
  void TearDown() override {
    files::close(mary());
    files::close_all_files();
    mary_list_.close();
    files::operator_list().close();
    ::unsetenv("GUILD_OPERATOR");
    ::unsetenv("GUILD_REFRESH");
    keyboard::set_clock(nullptr);
    MemberBrowseTest::TearDown();
  }
  static void join(files::OperatorList& list, const char* name) {
    ::setenv("GUILD_OPERATOR", name, 1);
    ASSERT_EQ(list.open("."), "");
    ASSERT_EQ(list.join(files::OperatorState::kLive), "");
  }
  static files::FileDecl& mary() { return other_guild().decl; }

  // Members with a birthday (the form's save checks it).
  std::int32_t add_member(const std::string& last, const std::string& first = "ANN") {
    Member m{last, first, "", "", "PRESIDENT"};
    m.birth = 1225;
    return add(m);
  }
  // MARY reads member `record`, lets `change` alter her buffer, and saves it.
  void mary_changes(std::int32_t record, const std::function<void(files::FileDecl&)>& change) {
    files::get(mary(), record);
    ASSERT_EQ(error_code(), 0);
    change(mary());
    files::put(mary());
    ASSERT_EQ(error_code(), 0);
  }
  void mary_deletes(std::int32_t record) {
    files::get(mary(), record);
    ASSERT_EQ(error_code(), 0);
    files::erase(mary());
    ASSERT_EQ(error_code(), 0);
  }
  std::int32_t mary_adds(const std::string& last) {
    other_guild().set_last(last);
    files::add(mary());
    EXPECT_EQ(error_code(), 0);
    return files::pointer(mary());
  }
  // A field of MARY's buffer, through the member's declaration of it.
  static void set_field(files::FileDecl& file, const Var& var, const std::string& text) {
    const std::ptrdiff_t offset = var.data - GUILD().record;
    std::string padded = text;
    padded.resize(var.size, ' ');
    std::memcpy(file.record + offset, padded.data(), padded.size());
  }
  // The screen as it stands when the timeline reaches this point.
  void snap() {
    timeline_.then([this] { shots_.push_back(video::cells()); });
  }
  // The member as stored now.
  static std::string stored(std::int32_t record, const Var& var) {
    files::get(GUILD(), record);
    EXPECT_EQ(error_code(), 0);
    return clip(load(var).text);
  }
  // Runs the member form on member `record` as the list calls it.
  void run_form_on(std::int32_t record, int action) {
    files::get(GUILD(), record);
    ASSERT_EQ(error_code(), 0);
    open_form(action);
  }
  // Runs the member form on the member JOHN read last.
  void open_form(int action) {
    set_action(action);
    screen::set_current_area(5, 20, 1, 10);
    use_real_form();
    run_script("UPD_GUILD");
  }
  void run_script(const char* procedure, int entry_key = key::kEnter) {
    keyboard::set_last_key(entry_key);
    try {
      call_procedure(procedure);
    } catch (const host::ScriptExhausted&) {
      ADD_FAILURE() << procedure << " asked for more keys than the timeline holds";
    }
    EXPECT_EQ(timeline_.remaining(), 0u) << "steps left";
  }
  static std::string row_text(const host::CellGrid& g, int row, int col, int count) {
    return frame_text(g, row, col, count);
  }
  // A row of the frame matches an extended regular expression (CP437 bytes: BAh is the
  // double line down the side of a window).
  static bool shows(const host::CellGrid& g, const std::string& pattern) {
    const std::regex re(pattern, std::regex::extended);
    for (int r = 1; r <= host::kRows; ++r) {
      if (std::regex_search(frame_text(g, r), re)) return true;
    }
    return false;
  }
  static std::string padded(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
  }

  files::OperatorList mary_list_;
  Timeline timeline_;
  std::vector<host::CellGrid> shots_;
};

// The form on screen: rows 1-25 from column 30; its message line is row 3, columns 39-68.
constexpr int kMessageRow = 3;
constexpr int kMessageCol = 39;

TEST_F(SharedScreens, TheFormSaysOnItsMessageLineWhenAnotherOperatorChangedOrDeletedItsMember) {
  struct Case {
    const char* name;
    bool deletes;
    const char* line;
  };
  const Case cases[] = {
      {"changed", false, "  CHANGED BY ANOTHER OPERATOR "},
      {"deleted", true, "        DELETED BY MARY       "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int32_t adams = add_member(c.deletes ? "ADAMS" : "BROWN");
    shots_.clear();
    // The form's first look, before MARY's change.
    timeline_.pause(100);
    snap();
    timeline_.then([&] {
      if (c.deletes) {
        mary_deletes(adams);
      } else {
        mary_changes(adams, [](files::FileDecl& f) { set_field(f, GLD_M(), "Z"); });
      }
    });
    // Less than the two seconds between polls: nothing shown yet; then the poll.
    timeline_.pause(1400);
    snap();
    timeline_.pause(1000);
    snap();
    timeline_.key(key::kCtrlEsc);
    run_form_on(adams, kActionChange);
    ASSERT_EQ(shots_.size(), 3u);
    EXPECT_EQ(row_text(shots_[0], kMessageRow, kMessageCol, 30), "    Record will be Changed    ");
    EXPECT_EQ(row_text(shots_[1], kMessageRow, kMessageCol, 30), "    Record will be Changed    ");
    EXPECT_EQ(row_text(shots_[2], kMessageRow, kMessageCol, 30), c.line);
  }
}

// The window over the form: 77 columns from column 2, its rows centred.
TEST_F(SharedScreens, ARefusedSaveListsTheirsAndYoursAndEnterOrEscChoosesWhatIsKept) {
  struct Case {
    const char* name;
    int answer;
    const char* middle;    // stored after the second save
    const char* position;  //
  };
  const Case cases[] = {
      {"Enter: theirs where JOHN changed nothing", key::kEnter, "Z", "SECRETARY"},
      {"Esc: every field as JOHN left it", key::kEsc, "", "PRESIDENT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int32_t adams = add_member("ADAMS", "MARY");
    shots_.clear();
    files::get(GUILD(), adams);
    mary_changes(adams, [](files::FileDecl& f) {
      set_field(f, GLD_M(), "Z");
      set_field(f, GLD_POSITION(), "SECRETARY");
    });
    // JOHN's form was opened on the member as he read it: past the club and the last name,
    // the first name blanked and typed, then Ctrl-Enter saves.
    timeline_.key(key::kEnter).key(key::kEnter).key(key::kCtrlHome).text("MARIA");
    timeline_.key(key::kCtrlEnter);
    snap();
    timeline_.key(c.answer);
    snap();
    timeline_.key(key::kCtrlEnter);
    // The image is JOHN's read before MARY's change.
    open_form(kActionChange);
    ASSERT_EQ(shots_.size(), 2u);
    const host::CellGrid& w = shots_[0];
    // Two differing fields, a blank row and the keys: 9 rows from row 9.
    EXPECT_EQ(row_text(w, 9, 20, 40), " RECORD WAS CHANGED BY ANOTHER OPERATOR ");
    EXPECT_EQ(row_text(w, 11, 4, 73), padded("FIELD           THEIRS", 45) + padded("YOURS", 28));
    EXPECT_EQ(row_text(w, 12, 4, 73), padded(padded("MIDDLE INITIAL  Z", 45), 73));
    EXPECT_EQ(row_text(w, 13, 4, 73),
              padded("OFFICE HELD     SECRETARY", 45) + padded("PRESIDENT", 28));
    EXPECT_EQ(row_text(w, 14, 4, 73), padded("", 73));
    EXPECT_EQ(row_text(w, 15, 4, 73),
              padded("Enter: take theirs where you changed nothing   Esc: keep yours", 73));
    EXPECT_EQ(frame_attr(w, 11, 4), 0x4E);
    EXPECT_EQ(frame_attr(w, 12, 4), 0x4F);
    // Back in the form, which shows what the next save writes.
    EXPECT_EQ(row_text(shots_[1], 7, 46, 5), "MARIA");
    EXPECT_EQ(row_text(shots_[1], 8, 50, 1), std::string(c.middle).empty() ? " " : c.middle);
    EXPECT_EQ(action(), kActionDone);
    EXPECT_EQ(stored(adams, GLD_FIRST()), "MARIA");
    EXPECT_EQ(stored(adams, GLD_M()), c.middle);
    EXPECT_EQ(stored(adams, GLD_POSITION()), c.position);
    files::get(GUILD(), adams);
    files::erase(GUILD());
  }
}

TEST_F(SharedScreens, ASaveOverADeletedMemberAddsItAsNewOnEnterAndDropsItOnEsc) {
  struct Case {
    const char* name;
    int answer;
    bool added;
  };
  const Case cases[] = {{"Enter adds", key::kEnter, true}, {"Esc drops", key::kEsc, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int32_t keep = add_member("KEEP");
    const std::int32_t gone = add_member("GONE");
    shots_.clear();
    files::get(GUILD(), gone);
    mary_deletes(gone);
    timeline_.key(key::kEnter).key(key::kEnter).key(key::kCtrlHome).text("HILDA");
    timeline_.key(key::kCtrlEnter);
    snap();
    timeline_.key(c.answer);
    open_form(kActionChange);
    ASSERT_EQ(shots_.size(), 1u);
    // Three rows in a window 54 wide from row 10, column 14; the delete's time from the
    // test's fixed clock.
    EXPECT_EQ(row_text(shots_[0], 10, 21, 40), " RECORD WAS DELETED BY ANOTHER OPERATOR ");
    EXPECT_EQ(row_text(shots_[0], 12, 14, 54),
              "\xBA MEMBER WAS DELETED BY MARY AT 14:05                \xBA");
    EXPECT_EQ(row_text(shots_[0], 14, 14, 54),
              "\xBA Enter: add yours as a new MEMBER   Esc: drop yours \xBA");
    EXPECT_EQ(action(), c.added ? kActionDone : kActionChange);
    // KEEP, and the new member when added.
    std::vector<std::string> names;
    files::set(files::key_of(GUILD(), kGldByName));
    for (files::next(GUILD()); error_code() == 0; files::next(GUILD())) {
      names.push_back(clip(load(GLD_LAST()).text) + "/" + clip(load(GLD_FIRST()).text));
    }
    std::vector<std::string> want = {"KEEP/ANN"};
    if (c.added) want.insert(want.begin(), "GONE/HILDA");
    EXPECT_EQ(names, want);
    for (const std::int32_t r : {keep, files::pointer(GUILD())}) {
      files::get(GUILD(), r);
      if (error_code() == 0) files::erase(GUILD());
    }
    files::set(files::key_of(GUILD(), kGldByName));
    for (files::next(GUILD()); error_code() == 0; files::next(GUILD())) files::erase(GUILD());
  }
}

TEST_F(SharedScreens, ADeleteRefusedBecauseTheMemberChangedShowsItAsItIsNow) {
  struct Case {
    const char* name;
    int answer;
    bool deleted;
  };
  const Case cases[] = {{"Enter deletes it", key::kEnter, true},
                        {"Esc keeps it", key::kEsc, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int32_t adams = add_member("ADAMS");
    shots_.clear();
    files::get(GUILD(), adams);
    mary_changes(adams, [](files::FileDecl& f) { set_field(f, GLD_M(), "Z"); });
    // Enter on the confirmation; the window; the answer.
    timeline_.key(key::kEnter);
    snap();
    timeline_.key(c.answer);
    open_form(kActionDelete);
    ASSERT_EQ(shots_.size(), 1u);
    EXPECT_TRUE(shows(shots_[0], " RECORD WAS CHANGED BY ANOTHER OPERATOR "));
    EXPECT_TRUE(shows(shots_[0], "\xBA FIELD           NOW {26}WHEN YOU OPENED IT {11}\xBA"));
    EXPECT_TRUE(shows(shots_[0], "\xBA MIDDLE INITIAL  Z {57}\xBA"));
    EXPECT_TRUE(shows(shots_[0], "\xBA Enter: delete it as it is now   Esc: keep it {30}\xBA"));
    EXPECT_EQ(action(), c.deleted ? kActionDone : kActionDelete);
    files::get(GUILD(), adams);
    EXPECT_EQ(error_code() == 0, !c.deleted);
    if (!c.deleted) {
      EXPECT_EQ(clip(load(GLD_M()).text), "Z");
      files::erase(GUILD());
    }
  }
}

// The list by name: 70 columns from column 6, its table rows 6-22 with the last name from
// column 10 and the bar's colour at column 9.
class SharedList : public SharedScreens {
 protected:
  static constexpr int kLeft = 6;
  std::vector<std::string> rows_in(const host::CellGrid& g) const {
    std::vector<std::string> out;
    for (int r = 6; r < 23; ++r) {
      const std::string last = clip(frame_text(g, r, kLeft + 4, 20));
      if (!last.empty()) out.push_back(last);
    }
    return out;
  }
  static int bar_in(const host::CellGrid& g) {
    for (int r = 6; r < 23; ++r) {
      if (frame_attr(g, r, kLeft + 3) == 0x07) return r - 5;
    }
    return 0;
  }
  std::vector<std::int32_t> four() {
    return {add_member("ADAMS"), add_member("JONES"), add_member("MILLER"), add_member("SMITH")};
  }
};

TEST_F(SharedList, AListRefillsAroundItsBarAfterAnotherOperatorsChange) {
  enum Member { kAdams, kJones, kMiller, kSmith };
  struct Case {
    const char* name;
    int downs;  // the bar's moves from the first row
    std::function<void(const std::vector<std::int32_t>&)> other;
    std::vector<std::string> rows;
    int bar;
  };
  const Case cases[] = {
      {"an add before the bar's member: the bar stays on JONES",
       1,
       [this](const auto&) { mary_adds("BAKER"); },
       {"ADAMS", "BAKER", "JONES", "MILLER", "SMITH"},
       3},
      {"the bar's member deleted: the bar on the one after it",
       1,
       [this](const auto& r) { mary_deletes(r[kJones]); },
       {"ADAMS", "MILLER", "SMITH"},
       2},
      {"the last one deleted under the bar: the bar on the new last",
       3,
       [this](const auto& r) { mary_deletes(r[kSmith]); },
       {"ADAMS", "JONES", "MILLER"},
       3},
      {"the bar's member renamed: the bar follows it",
       1,
       [this](const auto& r) {
         mary_changes(r[kJones], [](files::FileDecl& f) { set_field(f, GLD_LAST(), "ZED"); });
       },
       {"ADAMS", "MILLER", "SMITH", "ZED"},
       4},
      {"every member deleted: an empty list that waits",
       0,
       [this](const auto& r) {
         for (const std::int32_t n : r) mary_deletes(n);
       },
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::int32_t> records = four();
    shots_.clear();
    for (int i = 0; i < c.downs; ++i) timeline_.key(key::kDown);
    timeline_.pause(100);
    timeline_.then([&] { c.other(records); });
    snap();
    timeline_.pause(2100);
    snap();
    timeline_.key(c.rows.empty() ? key::kEsc : key::kCtrlEsc);
    run_script("SHO_NAME");
    ASSERT_EQ(shots_.size(), 2u);
    // Nothing moves before the poll; then the page as it is now.
    EXPECT_EQ(rows_in(shots_[0]), (std::vector<std::string>{"ADAMS", "JONES", "MILLER", "SMITH"}));
    EXPECT_EQ(bar_in(shots_[0]), c.downs + 1);
    EXPECT_EQ(rows_in(shots_[1]), c.rows);
    EXPECT_EQ(bar_in(shots_[1]), c.bar);
    EXPECT_TRUE(form_calls_.empty());
    files::set(files::key_of(GUILD(), kGldByName));
    for (files::next(GUILD()); error_code() == 0; files::next(GUILD())) files::erase(GUILD());
  }
}

TEST_F(SharedList, TheRefillWaitsUntilTheOperatorHasStoppedTypingForTheInterval) {
  four();
  // JOHN finds JONES with the locator; MARY adds BAKER; a second later JOHN presses a key
  // the list refuses (F3: the bell), then nothing.
  timeline_.text("J");
  timeline_.pause(100);
  timeline_.then([this] { mary_adds("BAKER"); });
  timeline_.pause(1000);
  timeline_.key(key::f(3));
  timeline_.pause(1500);
  snap();
  timeline_.pause(600);
  snap();
  timeline_.key(key::kCtrlEsc);
  run_script("SHO_NAME");
  ASSERT_EQ(shots_.size(), 2u);
  // 1.5 s after that key: the page as it was.
  EXPECT_EQ(rows_in(shots_[0]), (std::vector<std::string>{"ADAMS", "JONES", "MILLER", "SMITH"}));
  EXPECT_EQ(bar_in(shots_[0]), 2);
  // Two seconds after it: refilled around JONES, the locator's text still there.
  EXPECT_EQ(rows_in(shots_[1]),
            (std::vector<std::string>{"ADAMS", "BAKER", "JONES", "MILLER", "SMITH"}));
  EXPECT_EQ(bar_in(shots_[1]), 3);
  EXPECT_EQ(frame_text(shots_[1], 4, kLeft + 27, 2), "J ");
  EXPECT_EQ(console_.bells(), 1);
}

TEST_F(SharedList, GuildRefreshSetsTheIntervalAndZeroTurnsTheRefillOff) {
  struct Case {
    const char* value;  // nullptr: unset
    long long wait_ms;  // after MARY's add
    bool refilled;
  };
  const Case cases[] = {
      {nullptr, 700, false}, {nullptr, 1100, true}, {"2", 1500, false},  {"2", 2100, true},
      {"5", 4500, false},    {"0", 9000, false},    {"two", 1100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value != nullptr ? c.value : "unset") + " " +
                 std::to_string(c.wait_ms));
    if (c.value != nullptr) {
      ::setenv("GUILD_REFRESH", c.value, 1);
    } else {
      ::unsetenv("GUILD_REFRESH");
    }
    four();
    shots_.clear();
    timeline_.pause(100);
    timeline_.then([this] { mary_adds("BAKER"); });
    timeline_.pause(c.wait_ms);
    snap();
    timeline_.key(key::kCtrlEsc);
    run_script("SHO_NAME");
    ASSERT_EQ(shots_.size(), 1u);
    EXPECT_EQ(rows_in(shots_[0]).size(), c.refilled ? 5u : 4u);
    files::set(files::key_of(GUILD(), kGldByName));
    for (files::next(GUILD()); error_code() == 0; files::next(GUILD())) files::erase(GUILD());
  }
  ::unsetenv("GUILD_REFRESH");
}

TEST_F(SharedList, EnterOnAMemberAnotherOperatorDeletedSaysWhoAndRefills) {
  const std::vector<std::int32_t> records = four();
  // After the page is shown, and with no time for a poll before the keys.
  timeline_.then([&] { mary_deletes(records[1]); });
  timeline_.key(key::kDown).key(key::kEnter);
  snap();
  timeline_.key(key::kEnter);
  snap();
  timeline_.key(key::kCtrlEsc);
  run_script("SHO_NAME");
  ASSERT_EQ(shots_.size(), 2u);
  EXPECT_TRUE(shows(shots_[0], " RECORD WAS DELETED BY ANOTHER OPERATOR "));
  EXPECT_TRUE(shows(shots_[0], "\xBA DELETED BY MARY {28}\xBA"));
  EXPECT_EQ(rows_in(shots_[1]), (std::vector<std::string>{"ADAMS", "MILLER", "SMITH"}));
  EXPECT_EQ(bar_in(shots_[1]), 2);
  EXPECT_TRUE(form_calls_.empty());
}

TEST_F(SharedList, AMemberAnotherOperatorHoldsOffersReadOnlyWaitOrBack) {
  struct Case {
    const char* name;
    bool suspended;
    std::vector<int> answers;  // typed at the held window and after
    bool release;              // MARY lets go while JOHN waits
    int form_calls;
  };
  const Case cases[] = {
      {"Esc goes back", false, {key::kEsc}, false, 0},
      {"R shows it read-only", false, {'r', key::kEnter}, false, 0},
      {"W waits for MARY's release", false, {'w'}, true, 1},
      {"W gives up after five minutes", false, {'w'}, false, 0},
      {"E edits anyway while MARY is suspended", true, {'e'}, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::int32_t> records = four();
    form_calls_.clear();
    shots_.clear();
    // MARY's form: the member read, then held.
    files::get(mary(), records[0]);
    ASSERT_EQ(error_code(), 0);
    ASSERT_EQ(files::hold_record(mary(), static_cast<std::uint32_t>(records[0])), 0);
    mary_list_.set_hold("GUILD", static_cast<std::uint32_t>(records[0]));
    mary_list_.set_state(c.suspended ? files::OperatorState::kSuspended
                                     : files::OperatorState::kLive);
    timeline_.key(key::kEnter);
    snap();
    for (const int k : c.answers) {
      timeline_.key(k);
      snap();
    }
    if (c.release) {
      timeline_.pause(100);
      timeline_.then([] { files::release_hold(mary()); });
      timeline_.pause(1500);
    } else if (c.answers.back() == 'w') {
      timeline_.pause(300'500);
      snap();
      timeline_.key(key::kEnter);
    }
    timeline_.key(key::kCtrlEsc);
    run_script("SHO_NAME");
    ASSERT_GE(shots_.size(), 2u);
    const host::CellGrid& held = shots_[0];
    EXPECT_TRUE(shows(held, " RECORD IS ALREADY HELD "));
    EXPECT_TRUE(shows(held, "\xBA BY MARY \\([^)]+\\) SINCE [0-2][0-9]:[0-5][0-9] +\xBA"));
    EXPECT_TRUE(shows(held, "\xBA R: look at it read-only   W: wait   Esc: go back"));
    EXPECT_EQ(shows(held, "Esc: go back   E: edit anyway \xBA"), c.suspended);
    EXPECT_EQ(shows(held, "\xBA MARY IS SUSPENDED +\xBA"), c.suspended);
    if (c.answers.back() == 'w' && !c.release) {
      EXPECT_TRUE(shows(shots_.back(), "\xBA STILL HELD AFTER 5 MINUTES +\xBA"));
    }
    if (c.answers.front() == 'r') {
      EXPECT_TRUE(shows(shots_[1], " READ ONLY "));
      EXPECT_TRUE(shows(shots_[1], "\xBA LAST NAME       ADAMS +\xBA"));
      EXPECT_TRUE(shows(shots_[1], "\xBA OFFICE HELD     PRESIDENT +\xBA"));
    }
    ASSERT_EQ(static_cast<int>(form_calls_.size()), c.form_calls);
    if (c.form_calls > 0) {
      EXPECT_EQ(form_calls_[0].action, kActionChange);
      EXPECT_EQ(form_calls_[0].last, "ADAMS");
      // JOHN's hold went with his form: MARY may take it again.
      files::release_hold(mary());
      EXPECT_EQ(files::hold_record(mary(), static_cast<std::uint32_t>(records[0])), 0);
    }
    files::release_hold(mary());
    mary_list_.clear_hold();
    files::set(files::key_of(GUILD(), kGldByName));
    for (files::next(GUILD()); error_code() == 0; files::next(GUILD())) files::erase(GUILD());
  }
}

TEST_F(SharedScreens, TheMainMenuCountsTheOperatorsAndF2ListsThem) {
  screen::set_current_area(1, 1, 1, 1);
  install_who_key();
  snap();
  timeline_.key(key::f(2));
  snap();
  timeline_.key(key::kEsc);
  timeline_.key(key::kCtrlEsc);
  run_script("INFO_MENU", 0);
  ASSERT_EQ(shots_.size(), 2u);
  EXPECT_EQ(frame_text(shots_[0], 3, 9, 12), "2 OPERATORS ");
  EXPECT_EQ(frame_attr(shots_[0], 3, 9), 0x1F);
  const std::string heading = frame_text(shots_[1], 11, 1, 80);
  EXPECT_NE(heading.find("NAME         WHERE      SINCE DOING                   IDLE"),
            std::string::npos)
      << heading;
  const std::string rows = frame_text(shots_[1], 12, 1, 80) + frame_text(shots_[1], 13, 1, 80);
  EXPECT_NE(rows.find("JOHN        *"), std::string::npos) << rows;
  EXPECT_NE(rows.find("MARY         "), std::string::npos) << rows;
  EXPECT_NE(frame_text(shots_[1], 9, 1, 80).find(" 2 OPERATORS IN THIS FOLDER "),
            std::string::npos);
}

// The organization list: its names at column 4 of rows 8-17, the bar's colour 02h.
TEST_F(SharedScreens, TheClubListRefillsAndHoldsAsTheMemberListsDo) {
  using files::sharedtest::other_organztn;
  for (const char* name : {"LIONS", "ROTARY"}) {
    clear_organztn_record();
    assign(ORG_ORGANIZATION(), Value::of_text(name));
    files::add(ORGANZTN());
    ASSERT_EQ(error_code(), 0);
  }
  files::FileDecl& theirs = other_organztn().decl;
  const auto names = [](const host::CellGrid& g) {
    std::vector<std::string> out;
    for (int r = 8; r < 18; ++r) {
      const std::string name = clip(frame_text(g, r, 4, 25));
      if (!name.empty()) out.push_back(name);
    }
    return out;
  };
  const auto bar = [](const host::CellGrid& g) {
    for (int r = 8; r < 18; ++r) {
      if (frame_attr(g, r, 4) == 0x02) return r - 7;
    }
    return 0;
  };
  timeline_.pause(100);
  timeline_.then([&] {
    // MARY adds ELKS and opens LIONS in her form.
    other_organztn().set_org("ELKS");
    files::add(theirs);
    ASSERT_EQ(error_code(), 0);
    other_organztn().set_org("LIONS");
    files::get(theirs, files::key_of(theirs, kOrgByOrganztn));
    ASSERT_EQ(error_code(), 0);
    ASSERT_EQ(files::hold_record(theirs, static_cast<std::uint32_t>(files::pointer(theirs))), 0);
    mary_list_.set_hold("ORGANZTN", static_cast<std::uint32_t>(files::pointer(theirs)));
  });
  snap();
  timeline_.pause(2100);
  snap();
  timeline_.key(key::kEnter);
  snap();
  timeline_.key(key::kEsc);
  timeline_.key(key::kCtrlEsc);
  screen::set_current_area(1, 1, 1, 1);
  run_script("FIND_CLUB", 0);
  files::close(theirs);
  ASSERT_EQ(shots_.size(), 3u);
  EXPECT_EQ(names(shots_[0]), (std::vector<std::string>{"LIONS", "ROTARY"}));
  EXPECT_EQ(bar(shots_[0]), 1);
  EXPECT_EQ(names(shots_[1]), (std::vector<std::string>{"ELKS", "LIONS", "ROTARY"}));
  EXPECT_EQ(bar(shots_[1]), 2);
  EXPECT_TRUE(shows(shots_[2], " RECORD IS ALREADY HELD "));
  EXPECT_TRUE(shows(shots_[2], "\xBA BY MARY \\([^)]+\\) SINCE [0-2][0-9]:[0-5][0-9] +\xBA"));
}

}  // namespace
}  // namespace guild::app::testing
