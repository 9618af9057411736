// The common ground of the procedures' tests: the run-time fixture's in-memory console, key
// script and fixed clock, a private folder that is the current folder while the test runs,
// the member and organization files created empty in it, a clean screen, entry and procedure
// state, and the shared variables cleared.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "app/file_declarations.h"
#include "app/global_data.h"
#include "files/record_ops.h"
#include "runtime/error.h"
#include "runtime/procedures.h"
#include "runtime/runtime_fixture.h"
#include "runtime/values.h"
#include "screen/entry.h"
#include "screen/screen.h"

namespace guild::testing {

class AppTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(chdir(folder_.c_str()), 0);
    screen::reset_screens();
    screen::reset_entry();
    reset_activations();
    app::clear_guild_record();
    app::clear_organztn_record();
    app::set_action(0);
    assign(app::MESSAGE(), Value::of_text(""));
    set_error_code(0);
    if (starts_with_files()) {
      ASSERT_EQ(files::create(app::GUILD()), 0);
      ASSERT_EQ(files::create(app::ORGANZTN()), 0);
    }
  }
  void TearDown() override {
    files::close_all_files();
    screen::reset_screens();
    screen::reset_entry();
    reset_activations();
    app::set_action(0);
    EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    RuntimeTest::TearDown();
  }

  // False for the tests of start-up, which finds the folder empty.
  virtual bool starts_with_files() const { return true; }

  // Runs a procedure on the scripted keys; the exit code when the program ended, -1 when it
  // returned, -2 (a failure) when it asked for more keys than the script holds.
  static int run(const char* procedure) {
    try {
      call_procedure(procedure);
      return -1;
    } catch (const ProgramEnd& end) {
      return end.exit_code;
    } catch (const host::ScriptExhausted&) {
      ADD_FAILURE() << procedure << " asked for more keys than the script holds";
      return -2;
    }
  }

  std::string old_cwd_;
};

}  // namespace guild::testing
