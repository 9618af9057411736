// The common ground of the printing procedures' tests: the in-memory console and printer, a
// key script, the member and organization files created empty in a private folder that is
// the current folder while the test runs, and a clean screen, entry and procedure state.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "app/file_declarations.h"
#include "app/global_data.h"
#include "files/record_ops.h"
#include "report/printer.h"
#include "runtime/error.h"
#include "runtime/host/printer.h"
#include "runtime/procedures.h"
#include "runtime/runtime_fixture.h"
#include "runtime/values.h"
#include "screen/entry.h"
#include "screen/screen.h"

namespace guild::testing {

class PrintTest : public RuntimeTest {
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
    report::reset_channels();
    host::attach_printer(&printer_);
    app::set_action(0);
    ASSERT_EQ(files::create(app::GUILD()), 0);
    ASSERT_EQ(files::create(app::ORGANZTN()), 0);
    app::clear_guild_record();
    app::clear_organztn_record();
  }
  void TearDown() override {
    files::close_all_files();
    report::reset_channels();
    host::attach_printer(nullptr);
    screen::reset_screens();
    screen::reset_entry();
    reset_activations();
    app::set_action(0);
    EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    RuntimeTest::TearDown();
  }

  // Runs a procedure; the exit code when the program ended, -1 when it returned.
  int run(const char* procedure) {
    try {
      call_procedure(procedure);
      return -1;
    } catch (const ProgramEnd& end) {
      return end.exit_code;
    }
  }

  const std::string& printed() const { return printer_.bytes(); }
  int page_count() const { return to_long(load(app::PAGE_COUNT())); }

  host::MemoryPrinter printer_;
  std::string old_cwd_;
};

}  // namespace guild::testing
