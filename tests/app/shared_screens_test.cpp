// What an operator of a shared folder sees of another operator's work, with both in this
// process: JOHN runs the screens, MARY is a second declaration of the member file with an
// operator list of her own (her openings' locks exclude his as another program's would).
// The keys come from a timeline that also lets MARY act, and lets time pass, between two
// keys; the windows are read cell for cell at the moment they wait for a key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "app/file_declarations.h"
#include "app/global_data.h"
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
    ::unsetenv("GUILD_REFRESH");
  }
  void TearDown() override {
    files::close(mary());
    files::close_all_files();
    mary_list_.close();
    files::operator_list().close();
    ::unsetenv("GUILD_OPERATOR");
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

}  // namespace
}  // namespace guild::app::testing
