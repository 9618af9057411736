// The organization form: its window cell for cell, the message per action code, adding,
// changing and deleting, the duplicate refusal and a failing write.
#include <string>
#include <vector>

#include "app/organization_fixture.h"
#include "runtime/keyboard.h"
#include "runtime/keys.h"

namespace guild::testing {
namespace {

// The window opens at row 2, column 2: window cell (r, c) is screen cell (r + 1, c + 1).
constexpr int kTop = 2, kLeft = 2;
constexpr std::uint8_t kWindow = 0x4F, kFrame = 0x40, kNameSelected = 0x74;

std::string message_of(const host::CellGrid& frame) {
  return frame_text(frame, kTop + 1, kLeft + 4, 30);
}
std::string name_of(const host::CellGrid& frame) {
  return frame_text(frame, kTop + 3, kLeft + 10, 25);
}
bool shows(const host::CellGrid& frame, const std::string& text) {
  for (int r = 1; r <= 25; ++r) {
    if (frame_text(frame, r).find(text) != std::string::npos) return true;
  }
  return false;
}

class UpdChange : public OrganizationTest {
 protected:
  // The form as a list calls it: ACTION and, to change or delete, the record read.
  void prepare(int action, const std::string& name = "") {
    app::set_action(action);
    if (action == app::kActionAdd) {
      set_name("");
      files::get(app::ORGANZTN(), 0);
    } else {
      set_name(name);
      files::get(app::ORGANZTN(), files::key_of(app::ORGANZTN(), app::kOrgByOrganztn));
      ASSERT_EQ(error_code(), 0) << name;
    }
  }
  void type(const std::string& text) {
    for (char ch : text) keys_.add({static_cast<unsigned char>(ch)});
  }
  int run_form() { return run("UPD_CHANGE"); }
};

TEST_F(UpdChange, WindowMatchesTheLayoutCellForCell) {
  add("ROTARY");
  prepare(app::kActionChange, "ROTARY");
  keys_.add({key::kCtrlEsc});
  EXPECT_EQ(run_form(), -1);
  ASSERT_EQ(console_.frames().size(), 1u);
  const host::CellGrid& shown = frame(0);
  const std::string message = "    Record will be Changed    ";
  for (int r = 1; r <= 6; ++r) {
    for (int c = 1; c <= 37; ++c) {
      std::uint8_t ch = ' ', attr = kWindow;
      if (r == 1 || r == 6) {
        ch = c == 1 ? (r == 1 ? 0xC9 : 0xC8) : c == 37 ? (r == 1 ? 0xBB : 0xBC) : 0xCD;
        attr = kFrame;
      } else if (c == 1 || c == 37) {
        ch = 0xBA;
        attr = kFrame;
      } else if (r == 2 && c >= 5 && c <= 34) {
        ch = static_cast<std::uint8_t>(message[static_cast<std::size_t>(c - 5)]);
      } else if (r == 4 && c >= 4 && c <= 9) {
        ch = static_cast<std::uint8_t>(std::string("CLUB :")[static_cast<std::size_t>(c - 4)]);
      } else if (r == 4 && c >= 11 && c <= 35) {
        const std::string name = "ROTARY                   ";
        ch = static_cast<std::uint8_t>(name[static_cast<std::size_t>(c - 11)]);
        attr = kNameSelected;
      }
      const host::Cell got = shown[static_cast<std::size_t>((r + kTop - 2) * 80 + (c + kLeft - 2))];
      EXPECT_EQ(got.ch, ch) << "window row " << r << " col " << c;
      EXPECT_EQ(got.attr, attr) << "window row " << r << " col " << c;
    }
  }
  // Ctrl-Esc writes nothing and leaves the action code.
  EXPECT_EQ(app::action(), app::kActionChange);
  EXPECT_EQ(names_in_file(), std::vector<std::string>{"ROTARY"});
}

TEST_F(UpdChange, MessageLineSaysWhatTheWriteWillDo) {
  add("ROTARY");
  struct Case {
    int action;
    const char* message;
  };
  for (const Case& c : {Case{app::kActionAdd, "     Record will be Added     "},
                        Case{app::kActionChange, "    Record will be Changed    "},
                        Case{app::kActionDelete, "     Press Enter to Delete    "}}) {
    const std::size_t first = console_.frames().size();
    assign(app::MESSAGE(), Value::of_text("LEFT BY ANOTHER FORM"));
    prepare(c.action, "ROTARY");
    keys_.add({key::kCtrlEsc});
    EXPECT_EQ(run_form(), -1);
    EXPECT_EQ(message_of(frame(first)), c.message) << c.action;
    EXPECT_EQ(app::action(), c.action);
  }
  EXPECT_EQ(names_in_file(), std::vector<std::string>{"ROTARY"});
}

TEST_F(UpdChange, AddStoresTheNameWithoutLeadingBlanks) {
  struct Case {
    const char* typed;
    const char* stored;
  };
  const std::vector<Case> cases = {
      {"ELKS", "ELKS"}, {"   MOOSE LODGE", "MOOSE LODGE"}, {"Kiwanis", "Kiwanis"}};
  for (const Case& c : cases) {
    prepare(app::kActionAdd);
    type(c.typed);
    keys_.add({key::kEnter});
    EXPECT_EQ(run_form(), -1);
    EXPECT_EQ(app::action(), app::kActionDone) << c.typed;
    // The new record is the current one, holding the name.
    ASSERT_NE(files::pointer(app::ORGANZTN()), 0);
    EXPECT_EQ(name_in_buffer(), c.stored);
  }
  EXPECT_EQ(names_in_file(), (std::vector<std::string>{"ELKS", "Kiwanis", "MOOSE LODGE"}));
  EXPECT_EQ(console_.bells(), 0);
}

TEST_F(UpdChange, CtrlEnterSavesWhatWasTyped) {
  prepare(app::kActionAdd);
  type("ELKS");
  keys_.add({key::kCtrlEnter});
  EXPECT_EQ(run_form(), -1);
  EXPECT_EQ(app::action(), app::kActionDone);
  EXPECT_EQ(names_in_file(), std::vector<std::string>{"ELKS"});
}

TEST_F(UpdChange, DuplicateNameIsRefusedUntilChanged) {
  add("ROTARY");
  prepare(app::kActionAdd);
  type("rotary");
  keys_.add({key::kEnter, key::kCtrlHome});
  type("ROTARY CLUB");
  keys_.add({key::kEnter});
  EXPECT_EQ(run_form(), -1);
  EXPECT_EQ(console_.bells(), 1);
  // While the name was asked again: the reason on the message line, the name as typed.
  ASSERT_EQ(console_.frames().size(), 20u);
  EXPECT_EQ(message_of(frame(7)), "    CREATES DUPLICATE ENTRY   ");
  EXPECT_EQ(name_of(frame(7)), "rotary                   ");
  EXPECT_EQ(app::action(), app::kActionDone);
  EXPECT_EQ(names_in_file(), (std::vector<std::string>{"ROTARY", "ROTARY CLUB"}));
}

TEST_F(UpdChange, ChangeAcceptsItsOwnNameButNotAnother) {
  add_all({"ELKS", "ROTARY"});
  // Another organization's name (in another case) is refused; Esc then leaves.
  prepare(app::kActionChange, "ROTARY");
  keys_.add({key::kCtrlHome});
  type("Elks");
  keys_.add({key::kEnter, key::kEsc});
  EXPECT_EQ(run_form(), -1);
  EXPECT_EQ(app::action(), app::kActionChange);
  EXPECT_EQ(names_in_file(), (std::vector<std::string>{"ELKS", "ROTARY"}));
  EXPECT_EQ(console_.bells(), 1);
  // Its own name in another case is a change of the same record.
  prepare(app::kActionChange, "ROTARY");
  keys_.add({key::kCtrlHome});
  type("Rotary");
  keys_.add({key::kEnter});
  EXPECT_EQ(run_form(), -1);
  EXPECT_EQ(app::action(), app::kActionDone);
  EXPECT_EQ(names_in_file(), (std::vector<std::string>{"ELKS", "Rotary"}));
  EXPECT_EQ(console_.bells(), 1);
}

TEST_F(UpdChange, DeleteAsksForEnter) {
  struct Case {
    std::vector<int> keys;
    bool deleted;
    int bells;
  };
  const std::vector<Case> cases = {
      {{key::kEnter}, true, 0},      {{key::kCtrlEnter}, true, 0},
      {{key::kEsc}, false, 0},       {{key::kCtrlEsc}, false, 0},
      {{'Y', key::kEnter}, true, 1}, {{key::kDel, ' ', key::kEsc}, false, 2},
  };
  for (const Case& c : cases) {
    files::close_all_files();
    std::filesystem::remove_all(folder_ / "ORGANZTN.DAT");
    ASSERT_EQ(files::create(app::ORGANZTN()), 0);
    add_all({"ELKS", "ROTARY"});
    const int bells = console_.bells();
    prepare(app::kActionDelete, "ELKS");
    for (int k : c.keys) keys_.add({k});
    EXPECT_EQ(run_form(), -1);
    EXPECT_EQ(keys_.remaining(), 0u);
    EXPECT_EQ(console_.bells() - bells, c.bells) << c.keys.front();
    if (c.deleted) {
      EXPECT_EQ(names_in_file(), std::vector<std::string>{"ROTARY"}) << c.keys.front();
      EXPECT_EQ(app::action(), app::kActionDone);
    } else {
      EXPECT_EQ(names_in_file(), (std::vector<std::string>{"ELKS", "ROTARY"})) << c.keys.front();
      EXPECT_EQ(app::action(), app::kActionDelete);
    }
  }
}

TEST_F(UpdChange, EscAndCtrlEscWriteNothing) {
  add("ROTARY");
  for (int leave : {key::kEsc, key::kCtrlEsc}) {
    prepare(app::kActionChange, "ROTARY");
    keys_.add({key::kCtrlHome});
    type("LIONS");
    // Esc first takes back what was typed, a second Esc leaves; Ctrl-Esc leaves at once.
    keys_.add({leave});
    if (leave == key::kEsc) keys_.add({key::kEsc});
    EXPECT_EQ(run_form(), -1);
    EXPECT_EQ(keys_.remaining(), 0u);
    EXPECT_EQ(app::action(), app::kActionChange);
    EXPECT_EQ(names_in_file(), std::vector<std::string>{"ROTARY"});
  }
}

TEST_F(UpdChange, AKeyLeftByTheCallerDoesNotCompleteTheForm) {
  add("ROTARY");
  prepare(app::kActionChange, "ROTARY");
  keyboard::set_last_key(key::kCtrlEnter);
  keys_.add({key::kCtrlEsc});
  EXPECT_EQ(run_form(), -1);
  // The form waited for a key in the name field.
  EXPECT_EQ(keys_.remaining(), 0u);
  ASSERT_EQ(console_.frames().size(), 1u);
  EXPECT_EQ(name_of(frame(0)), "ROTARY                   ");
  EXPECT_EQ(app::action(), app::kActionChange);
}

TEST_F(UpdChange, AFailedWriteShowsTheStopWindowAndKeepsTheActionCode) {
  add("ROTARY");
  // A change without a current record: the write fails with 33.
  app::set_action(app::kActionChange);
  set_name("ROTARY");
  files::get(app::ORGANZTN(), 0);
  keys_.add({key::kCtrlHome});
  type("LIONS");
  keys_.add({key::kEnter, key::kEnter});
  EXPECT_EQ(run_form(), -1);
  ASSERT_EQ(console_.frames().size(), 8u);
  EXPECT_TRUE(shows(frame(7), "RECORD NOT AVAILABLE"));
  // The operator went on: the form returns with the action code it was called with, so the
  // list does not take the record as saved; the file is as it was.
  EXPECT_EQ(app::action(), app::kActionChange);
  EXPECT_EQ(names_in_file(), std::vector<std::string>{"ROTARY"});
}

TEST_F(UpdChange, AFailedWriteCanEndTheProgram) {
  app::set_action(app::kActionDelete);
  set_name("ROTARY");
  files::get(app::ORGANZTN(), 0);
  keys_.add({key::kEnter, key::kEsc});
  EXPECT_EQ(run_form(), 0);
}

}  // namespace
}  // namespace guild::testing
