/*
 * Runs small procedures through the runtime's call mechanism and checks what a call, a return and
 * a program end leave behind. The procedures enter the table during static initialization, and the
 * tests reach them by name. They leave evidence in shared globals: trace lines, activation
 * records, close requests and the row seen after a call. The fixture clears the screen stack, the
 * request list and both string lists before a test and installs fake depth hooks, so the runtime
 * measures and closes fake screens that draw into real video memory.
 */
#include "runtime/procedures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime_fixture.h"

namespace guild {
namespace {

// A stand-in for the screen layer's stack of open screens: each screen saves the picture
// beneath it and writes its name on row 5; closing puts the picture back.
std::vector<host::CellGrid> g_screens;
int fake_depth() {
  return static_cast<int>(g_screens.size());
}
std::vector<int> g_close_requests;
// Restores newest first, because each saved grid holds the picture just beneath its own screen;
// the oldest one popped is therefore the last to be drawn. The request is logged even when nothing
// needs popping.
void fake_close_to(int depth) {
  g_close_requests.push_back(depth);
  while (static_cast<int>(g_screens.size()) > depth) {
    video::restore_cells(g_screens.back());
    g_screens.pop_back();
  }
}
// The name must be at most 20 characters: the pad length is unsigned, so a longer one would wrap
// to a huge count. Padding to 20 wipes a longer name left by an earlier screen.
void open_fake_screen(const std::string& name) {
  g_screens.push_back(video::cells());
  video::write_text(5, 1, name + std::string(20 - name.size(), ' '), 0x70);
}

std::string g_row_after_call;
int g_counter_seen = 0;
std::vector<std::string> g_trace;
std::vector<std::string> g_chain;

void TST_LEAVES_OPEN() {
  open_fake_screen("CALLEE ONE");
  open_fake_screen("CALLEE TWO");
}
void TST_CALLER() {
  open_fake_screen("CALLER");
  call_procedure("TST_LEAVES_OPEN");
  // Read while CALLER's own screen is still open, so the row shows whether the callee's two
  // screens were closed on its return and not later.
  g_row_after_call = testing::screen_row(5, 1, 20);
}
void TST_COUNTER() {
  static int count = 0;  // keeps its value between calls
  g_counter_seen = ++count;
}
void TST_EARLY() {
  g_trace.push_back("early: before");
  open_fake_screen("EARLY");
  return_from_procedure();
  g_trace.push_back("early: after");  // never runs
}
void TST_NESTED_RETURN() {
  call_procedure("TST_EARLY");
  g_trace.push_back("nested: after the call");
}
void TST_CHAIN_INNER() {
  // Copies the records into strings while the calls are still active, since they are gone once the
  // test regains control. A record without a caller gives an empty name after the arrow.
  for (const Activation& a : activations()) {
    g_chain.push_back(a.procedure->name + "<-" + (a.caller ? a.caller->name : "") + "@" +
                      std::to_string(a.screen_depth));
  }
  g_chain.push_back("current " + current_procedure());
}
void TST_CHAIN() {
  open_fake_screen("CHAIN");
  // Called in lower case on purpose: the record still shows the registered spelling, because the
  // name comes from the table row.
  call_procedure("tst_chain_inner");
}
void TST_ENDS() {
  end_program(3);
}
void TST_CALLS_ENDS() {
  call_procedure("TST_ENDS");
}
void TST_CALLS_UNKNOWN() {
  call_procedure("NO_SUCH_PROC");
}
// This one and the next are registered inside a test under one shared name, so they have no row
// from the list below.
void TST_REPLACED_OLD() {
  g_trace.push_back("old");
}
void TST_REPLACED_NEW() {
  g_trace.push_back("new");
}

// The order of these lines matters: a test expects the first three names in exactly this sequence.
GUILD_PROCEDURE("TESTS01", TST_LEAVES_OPEN);
GUILD_PROCEDURE("TESTS01", TST_CALLER);
GUILD_PROCEDURE("TESTS02", TST_COUNTER);
GUILD_PROCEDURE("TESTS02", TST_EARLY);
GUILD_PROCEDURE("TESTS02", TST_NESTED_RETURN);
GUILD_PROCEDURE("TESTS03", TST_CHAIN_INNER);
GUILD_PROCEDURE("TESTS03", TST_ENDS);
GUILD_PROCEDURE("TESTS03", TST_CALLS_ENDS);
GUILD_PROCEDURE("TESTS03", TST_CALLS_UNKNOWN);
const ProcedureRegistrar chain_row("TESTS04", "TST_CHAIN", &TST_CHAIN);

class ProceduresTest : public testing::RuntimeTest {
 protected:
  // The counter inside TST_COUNTER is not reset here and cannot be, so tests must compare its
  // values relative to an earlier call.
  void SetUp() override {
    RuntimeTest::SetUp();
    g_screens.clear();
    g_close_requests.clear();
    g_trace.clear();
    g_chain.clear();
    set_screen_depth_hooks(&fake_depth, &fake_close_to);
  }
  void TearDown() override {
    // Takes the fakes out again so that tests outside this fixture do not run against this file's
    // screen stack.
    set_screen_depth_hooks(nullptr, nullptr);
    RuntimeTest::TearDown();
  }
};

TEST_F(ProceduresTest, RowsCarryModuleNameAndEntry) {
  const ProcedureRow* row = find_procedure("TST_CALLER");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->module, "TESTS01");
  EXPECT_EQ(row->name, "TST_CALLER");
  EXPECT_EQ(row->entry, &TST_CALLER);
  EXPECT_EQ(find_procedure("tst_caller"), row) << "names are looked up ignoring case";
  // Neither a shortened name nor one with a trailing blank matches; only case is ignored.
  EXPECT_EQ(find_procedure("TST_CALLE"), nullptr);
  EXPECT_EQ(find_procedure("TST_CALLER "), nullptr);
  ASSERT_NE(find_procedure("TST_CHAIN"), nullptr);
  EXPECT_EQ(find_procedure("TST_CHAIN")->module, "TESTS04");

  // Table order is registration order within a source file.
  std::vector<std::string> names;
  for (const ProcedureRow& r : procedure_table()) {
    // A prefix test that keeps just the modules registered here, as the table may hold rows from
    // elsewhere.
    if (r.module.rfind("TESTS0", 0) == 0) names.push_back(r.name);
  }
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], "TST_LEAVES_OPEN");
  EXPECT_EQ(names[1], "TST_CALLER");
  EXPECT_EQ(names[2], "TST_COUNTER");
}

TEST_F(ProceduresTest, RegisteringANameAgainReplacesItsEntry) {
  register_procedure("TESTS05", "TST_REPLACED", &TST_REPLACED_OLD);
  // Counted after the first registration, so the check also holds when the test is repeated in one
  // process.
  const std::size_t rows = procedure_table().size();
  register_procedure("TESTS06", "TST_REPLACED", &TST_REPLACED_NEW);
  EXPECT_EQ(procedure_table().size(), rows);
  call_procedure("TST_REPLACED");
  EXPECT_EQ(g_trace, std::vector<std::string>{"new"});
  EXPECT_EQ(find_procedure("TST_REPLACED")->module, "TESTS06");
}

TEST_F(ProceduresTest, AReturnClosesEveryScreenTheCalleeLeftOpen) {
  video::write_text(5, 1, "DESKTOP", 0x07);
  const host::CellGrid desktop = video::cells();
  call_procedure("TST_CALLER");
  EXPECT_EQ(g_row_after_call, "CALLER" + std::string(14, ' '))
      << "the caller's screen is back, not the callee's";
  EXPECT_EQ(video::cells(), desktop) << "and the caller's own screen closed on its return";
  // TST_CALLER starts at depth 0 and opens one screen. Its callee starts at depth 1 and leaves 3,
  // which gives the request for 1; the caller's own return then gives the request for 0.
  EXPECT_EQ(g_close_requests, (std::vector<int>{1, 0}));
  EXPECT_TRUE(g_screens.empty());
  EXPECT_TRUE(activations().empty());
}

TEST_F(ProceduresTest, NoCloseWhenTheCalleeLeftNothingOpen) {
  open_fake_screen("MINE");
  call_procedure("TST_COUNTER");
  // Depth is 1 both before and after the call, so no request is made and the screen opened outside
  // the call survives.
  EXPECT_TRUE(g_close_requests.empty());
  EXPECT_EQ(g_screens.size(), 1u);
}

TEST_F(ProceduresTest, WithoutHooksCallsStillWork) {
  set_screen_depth_hooks(nullptr, nullptr);
  call_procedure("TST_LEAVES_OPEN");
  EXPECT_EQ(g_screens.size(), 2u);
  EXPECT_TRUE(activations().empty());
}

TEST_F(ProceduresTest, StaticLocalsKeepTheirValuesBetweenCalls) {
  call_procedure("TST_COUNTER");
  // Other tests may already have raised the counter, so only the difference of two further calls
  // is checked.
  const int first = g_counter_seen;
  call_procedure("TST_COUNTER");
  call_procedure("TST_COUNTER");
  EXPECT_EQ(g_counter_seen, first + 2);
}

TEST_F(ProceduresTest, ReturnFromProcedureEndsOnlyTheCallee) {
  call_procedure("TST_NESTED_RETURN");
  EXPECT_EQ(g_trace, (std::vector<std::string>{"early: before", "nested: after the call"}));
  EXPECT_TRUE(g_screens.empty()) << "a return closes the callee's screens too";
  EXPECT_TRUE(activations().empty());
}

TEST_F(ProceduresTest, ActivationRecordsNameCallerAndScreenDepth) {
  call_procedure("TST_CHAIN");
  // TST_CHAIN starts at depth 0 with no caller, then opens a screen, so the inner call is recorded
  // at depth 1. Records run from the outermost call inwards.
  EXPECT_EQ(g_chain, (std::vector<std::string>{"TST_CHAIN<-@0", "TST_CHAIN_INNER<-TST_CHAIN@1",
                                               "current TST_CHAIN_INNER"}));
  EXPECT_EQ(current_procedure(), "");
}

TEST_F(ProceduresTest, ReturnWithoutAnActivationEndsWithCode69) {
  // Set to a different code first, so that finding kNormalEnd afterwards proves the return itself
  // stored it.
  set_error_code(kDuplicateKey);
  EXPECT_EQ(exit_code_of([] { return_from_procedure(); }), 0);
  EXPECT_EQ(error_code(), kNormalEnd);
  EXPECT_EQ(error_text(), "NORMAL END OF PROGRAM");
}

TEST_F(ProceduresTest, TheEndOfTheProgramPassesThroughAndDropsTheRecords) {
  EXPECT_EQ(exit_code_of([] { call_procedure("TST_CALLS_ENDS"); }), 3);
  EXPECT_TRUE(activations().empty());
  EXPECT_TRUE(g_close_requests.empty()) << "no screens are closed on the way out";
}

TEST_F(ProceduresTest, AnUnknownProcedureHaltsWith20) {
  set_dos_error(0, 0);
  EXPECT_EQ(exit_code_of([] { call_procedure("TST_CALLS_UNKNOWN"); }), 255);
  EXPECT_EQ(error_code(), kRunTimeHalt);
  EXPECT_TRUE(activations().empty());
  const std::string entry = dump();
  // The missing name stands on its own line directly before the error text, so the dump tells
  // which call failed.
  EXPECT_NE(entry.find("\r\nNO_SUCH_PROC\r\nERROR CODE:20 PROCEDURE OR FUNCTION NOT FOUND\r\n"),
            std::string::npos)
      << entry;
}

}  // namespace
}  // namespace guild
