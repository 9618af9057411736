/*
 * Checks how a command line becomes start-up settings and how a whole run behaves from start() to
 * its exit code. The first tests take the stages in turn: the tail is split into arguments, the
 * arguments fill option slots, and the slots become settings. The later tests pass start() the
 * name of a small registered procedure that writes to g_events, so one list shows what ran and in
 * what order, shutdown steps included. Keys that a run will wait for must be queued beforehand,
 * and halts are checked through the dump file in the test's private folder.
 */
#include "runtime/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/keys.h"
#include "runtime/procedures.h"
#include "runtime/shutdown.h"
#include "runtime/values.h"
#include "runtime_fixture.h"

namespace guild {
namespace {

using Args = std::vector<std::string>;

// One command tail and the arguments it must split into, with empty arguments written out.
struct SplitCase {
  std::string tail;
  Args arguments;
};

// A comma is an empty argument of its own and also ends the text before it, so "a,b" gives three
// arguments and "a,,b" four. Blanks, tabs and control characters separate without adding anything.
// A quote ends the argument in progress, so ab"cd ef"g gives three, and a quote left open runs to
// the end of the tail.
TEST(SplitArguments, BlanksCommasAndQuotes) {
  // The literal with \x01 is written in two pieces because a hex escape takes in all hex digits
  // that follow, and the "c" would become part of it.
  const SplitCase cases[] = {
      {"", {}},
      {"   ", {}},
      {"B=N V=2", {"B=N", "V=2"}},
      {"/BE", {"/BE"}},
      {"a,,b", {"a", "", "", "b"}},
      {"a,b", {"a", "", "b"}},
      {"a , b", {"a", "", "b"}},
      {",", {""}},
      {",5", {"", "5"}},
      {"a,", {"a", ""}},
      {"\"a b\" c", {"a b", "c"}},
      {"ab\"cd ef\"g", {"ab", "cd ef", "g"}},
      {"\"\"", {""}},
      {"\"a,b\"", {"a,b"}},
      {"\"open to the end", {"open to the end"}},
      {"a\tb\x01"
       "c",
       {"a", "b", "c"}},
      {"  x  y  ", {"x", "y"}},
  };
  for (const SplitCase& c : cases) EXPECT_EQ(split_arguments(c.tail), c.arguments) << c.tail;
}

// The cut comes before the splitting. With 127 x's the word "second" is lost altogether; with 126
// the blank is character 127, so "yz" falls outside as well.
TEST(SplitArguments, OnlyTheFirst127CharactersCount) {
  const std::string tail = std::string(127, 'x') + " second";
  EXPECT_EQ(split_arguments(tail), Args{std::string(127, 'x')});
  EXPECT_EQ(split_arguments(std::string(126, 'x') + " yz"), (Args{std::string(126, 'x')}));
}

// A tail and the nine slots it must produce. As the cases show, X fills the first slot, then come
// V, B and E, and S fills the sixth.
struct ParseCase {
  std::string tail;
  OptionSlots slots;
};

// The slash form stores a single blank for each known letter, and so does "V=" with no value,
// which keeps "given without a value" apart from an empty, absent option. In the "=" form the
// first letter decides, in either case, and the value is cut to 78 characters. An unknown letter
// such as Q makes the whole text an ordinary argument. In ",2" the empty argument uses up the
// first slot, so the 2 lands in V's. Arguments beyond the free slots are dropped, and a repeated
// option keeps its last value.
TEST(ParseCommandLine, OptionsAndOtherArgumentsFillTheSlots) {
  const std::string long_value(100, 'v');
  const ParseCase cases[] = {
      {"", {}},
      {"B=N V=2", {"", "2", "N", "", "", "", "", "", ""}},
      {"/BE", {"", "", " ", " ", "", "", "", "", ""}},
      {"/be /xq", {" ", "", " ", " ", "", "", "", "", ""}},
      {"/B=Y", {"", "", " ", "", "", "", "", "", ""}},
      {"V=", {"", " ", "", "", "", "", "", "", ""}},
      {"v=3", {"", "3", "", "", "", "", "", "", ""}},
      {"Velocity=7", {"", "7", "", "", "", "", "", "", ""}},
      {"S=a=b", {"", "", "", "", "", "a=b", "", "", ""}},
      {"B=" + long_value, {"", "", std::string(78, 'v'), "", "", "", "", "", ""}},
      // Other arguments go, in order, into the slots no option filled.
      {"foo bar", {"foo", "bar", "", "", "", "", "", "", ""}},
      {"foo V=3 bar", {"foo", "3", "bar", "", "", "", "", "", ""}},
      {"X=1 foo", {"1", "foo", "", "", "", "", "", "", ""}},
      {",2", {"", "2", "", "", "", "", "", "", ""}},
      {"Q=1", {"Q=1", "", "", "", "", "", "", "", ""}},
      {long_value, {std::string(78, 'v'), "", "", "", "", "", "", "", ""}},
      {"a b c d e f g h i j k", {"a", "b", "c", "d", "e", "f", "g", "h", "i"}},
      {"B=N B=Y", {"", "", "Y", "", "", "", "", "", ""}},
  };
  for (const ParseCase& c : cases) {
    OptionSlots slots;
    // A refusal ends the test here, because the slots would hold no result to compare.
    ASSERT_TRUE(parse_command_line(c.tail, slots)) << c.tail;
    EXPECT_EQ(slots, c.slots) << c.tail;
  }
}

TEST(ParseCommandLine, MoreThanEighteenArgumentsAreRefused) {
  std::string eighteen;
  for (int i = 0; i < 18; ++i) eighteen += "a ";
  OptionSlots slots;
  slots[kOptB] = "kept";
  EXPECT_TRUE(parse_command_line(eighteen, slots));
  // The accepted parse above may have overwritten the slot, so the marker is put back before the
  // refusal is tried.
  slots[kOptB] = "kept";
  EXPECT_FALSE(parse_command_line(eighteen + "a", slots));
  EXPECT_EQ(slots[kOptB], "kept") << "slots untouched on refusal";
  // Commas count: each is an empty argument besides the text around it.
  EXPECT_TRUE(parse_command_line("a,,,,,,,,,b", slots));           // a, 9 empties, b: 11
  EXPECT_FALSE(parse_command_line("a,b,c,d,e,f,g,h,i,j", slots));  // 10 + 9 empties: 19
  EXPECT_FALSE(parse_command_line(",,,,,,,,,,,,,,,,,,,", slots));  // 19
  EXPECT_TRUE(parse_command_line(",,,,,,,,,,,,,,,,,,", slots));    // 18
}

// Parses a tail that is expected to be accepted. EXPECT_TRUE is used because the ASSERT_ macros
// return without a value and do not compile in a function that returns one.
OptionSlots slots_of(const std::string& tail) {
  OptionSlots slots;
  EXPECT_TRUE(parse_command_line(tail, slots));
  return slots;
}

// No option given: the delay is 10 * 1092 = 10920 ticks, the same as V=10 would give.
TEST(StartupSettingsFrom, TheDefaults) {
  const StartupSettings s = settings_from(OptionSlots{});
  EXPECT_EQ(s.blank_delay_ticks, 10920);
  EXPECT_TRUE(s.sound);
  EXPECT_FALSE(s.enhanced_keyboard);
  EXPECT_TRUE(s.numlock_control);
  EXPECT_TRUE(s.halt_pause);
  EXPECT_FALSE(s.fatal_float_errors);
  EXPECT_FALSE(s.stop_suppressed);
  EXPECT_FALSE(s.fast_video);
}

struct DelayCase {
  std::string tail;
  long ticks;
};

// The delay is the number times 1092, so V=2 gives 2184, and it is capped at 60 * 1092 = 65520,
// even for a number too large for 32 bits. Reading stops at the first character that is no digit,
// so "3x" counts as 3, while text without a leading number and negative values give 0. An absent
// option means the default of 10920, but "/V" and "V=" store a blank and give 0.
TEST(StartupSettingsFrom, BlankDelay) {
  const DelayCase cases[] = {
      {"V=2", 2184},
      {"V=0", 0},
      {"V=1", 1092},
      {"V=59", 64428},
      {"V=60", 65520},
      {"V=61", 65520},
      {"V=999999999999", 65520},
      {"V=abc", 0},
      {"/V", 0},
      {"V=", 0},
      {"V=-5", 0},
      {"V=3x", 3276},
      {"", 10920},
  };
  for (const DelayCase& c : cases) {
    EXPECT_EQ(settings_from(slots_of(c.tail)).blank_delay_ticks, c.ticks) << c.tail;
  }
  // A value with leading blanks comes only from a quoted argument.
  EXPECT_EQ(settings_from(slots_of("\"V= 4\"")).blank_delay_ticks, 4368);
  EXPECT_EQ(blank_delay_from(" 4"), 4368);
}

struct FlagCase {
  std::string tail;
  bool on;
};

// Runs each tail through parsing and settings_from(), then reads one flag. `field` is a pointer to
// a bool member of StartupSettings, so one helper serves all the on/off options.
template <typename Field>
void check_flag(Field field, std::initializer_list<FlagCase> cases) {
  for (const FlagCase& c : cases) {
    EXPECT_EQ(settings_from(slots_of(c.tail)).*field, c.on) << c.tail;
  }
}

// In these cases the slash form turns an option away from its default: sound goes off with "/B",
// the enhanced keyboard goes on with "/E". Options that start on go off for N, n or a blank; those
// that start off go on for Y, y or a blank. A value that is neither, such as B=X or E=Q, leaves
// the default in place.
TEST(StartupSettingsFrom, OnOffOptions) {
  check_flag(&StartupSettings::sound, {{"B=Y", true},
                                       {"B=y", true},
                                       {"B=N", false},
                                       {"b=n", false},
                                       {"/B", false},
                                       {"B=", false},
                                       {"B=X", true},
                                       {"", true}});
  check_flag(
      &StartupSettings::enhanced_keyboard,
      {{"/E", true}, {"E=Y", true}, {"E=y", true}, {"E=N", false}, {"E=Q", false}, {"", false}});
  check_flag(
      &StartupSettings::numlock_control,
      {{"L=Y", true}, {"L=N", false}, {"L=n", false}, {"/L", false}, {"L=Q", true}, {"", true}});
  check_flag(
      &StartupSettings::halt_pause,
      {{"", true}, {"/S", false}, {"S=N", false}, {"S=n", false}, {"S=Y", true}, {"S=x", true}});
  check_flag(
      &StartupSettings::fatal_float_errors,
      {{"/M", true}, {"M=Y", true}, {"M=y", true}, {"M=N", false}, {"M=x", false}, {"", false}});
  check_flag(&StartupSettings::stop_suppressed,
             {{"/C", true}, {"C=Y", true}, {"C=N", false}, {"C=x", false}, {"", false}});
  check_flag(&StartupSettings::fast_video,
             {{"/F", true}, {"F=y", true}, {"F=N", false}, {"", false}});
}

TEST(StartupSettingsFrom, TheTwoExamples) {
  const StartupSettings two = settings_from(slots_of("B=N V=2"));
  EXPECT_FALSE(two.sound);
  EXPECT_EQ(two.blank_delay_ticks, 2 * 1092);
  const StartupSettings letters = settings_from(slots_of("/BE"));
  EXPECT_FALSE(letters.sound);
  EXPECT_TRUE(letters.enhanced_keyboard);
  EXPECT_EQ(letters.blank_delay_ticks, 10920);
}

// The program name is left out. An argument with a blank is wrapped in quotes, but one that
// already contains a quote is passed on as it is, so say "hi" splits into two arguments
// afterwards. A comma gets no quotes either, and "a,b" comes back as three arguments. The joined
// tail is cut at 127 characters.
TEST(CommandTail, JoinsArgumentsAndQuotesThoseWithBlanks) {
  const char* const argv[] = {"guild", "B=N", "two words", "a,b", "say \"hi\"", nullptr};
  EXPECT_EQ(command_tail(5, argv), "B=N \"two words\" a,b say \"hi\"");
  EXPECT_EQ(split_arguments(command_tail(5, argv)),
            (Args{"B=N", "two words", "a", "", "b", "say", "hi"}));
  const char* const only[] = {"guild", nullptr};
  EXPECT_EQ(command_tail(1, only), "");
  const std::string big(200, 'z');
  const char* const long_argv[] = {"guild", big.c_str(), nullptr};
  EXPECT_EQ(command_tail(2, long_argv), std::string(127, 'z'));
}

TEST(Preflight, TooManyArgumentsOnly) {
  std::vector<const char*> many = {"guild"};
  // Nineteen arguments are one more than the parser accepts; with the program name argc is 20.
  for (int i = 0; i < 19; ++i) many.push_back("x");
  many.push_back(nullptr);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(preflight(20, many.data()), std::optional<int>(255));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\r\nToo many arguments on the command line!\r\n");

  const char* const plain[] = {"guild", "/BE", nullptr};
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(preflight(2, plain), std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// --- the start-up sequence ---------------------------------------------------------------

std::vector<std::string> g_events;
// Taken inside TST_START_MAIN, because some of this state, such as the activation record, is gone
// once start() returns. SetUp() clears g_events but not these values, so the event list is what
// proves that the procedure ran in the current test.
StartupSettings g_seen_settings;
int g_seen_error = -1;
int g_seen_last_key = -1;
std::size_t g_seen_depth = 0;
std::string g_seen_procedure;

void TST_START_MAIN() {
  g_events.push_back("main");
  g_seen_settings = startup_settings();
  g_seen_error = error_code();
  g_seen_last_key = keyboard::last_key();
  g_seen_depth = activations().size();
  g_seen_procedure = current_procedure();
}
void TST_START_RETURNS() {
  g_events.push_back("returns");
  return_from_procedure();
}
void TST_START_HALTS() {
  g_events.push_back("halts");
  halt("GUILD.DAT", kInvalidDataFile);
}
// "continued" is recorded only if stop() comes back to its caller, as it does under the C option.
void TST_START_STOPS() {
  g_events.push_back("stops");
  stop("LEAVING");
  g_events.push_back("continued");
}
// "got a key" is missing from the list when a break ends the program during the wait.
void TST_START_WAITS() {
  g_events.push_back("waits");
  keyboard::get_key();
  g_events.push_back("got a key");
}
// By default real_divide() answers 0.0 for a zero divisor; with fatal float errors on, control
// does not come back and neither result is recorded.
void TST_START_DIVIDES() {
  g_events.push_back("divides");
  g_events.push_back(real_divide(1.0, 0.0) == 0.0 ? "zero" : "not zero");
}
// This exception is not a ProgramEnd, so it stands for an error the runtime has no exit code for.
void TST_START_THROWS() {
  throw std::runtime_error("not a program end");
}
// Throws the allocation failure directly, so that the test need not use up real memory.
void TST_START_NO_MEMORY() {
  throw std::bad_alloc();
}

// start() gets its main procedure by name, so a procedure missing from these registrations would
// halt with error 20.
GUILD_PROCEDURE("TESTS10", TST_START_MAIN);
GUILD_PROCEDURE("TESTS10", TST_START_RETURNS);
GUILD_PROCEDURE("TESTS10", TST_START_HALTS);
GUILD_PROCEDURE("TESTS10", TST_START_STOPS);
GUILD_PROCEDURE("TESTS10", TST_START_WAITS);
GUILD_PROCEDURE("TESTS10", TST_START_DIVIDES);
GUILD_PROCEDURE("TESTS10", TST_START_THROWS);
GUILD_PROCEDURE("TESTS10", TST_START_NO_MEMORY);

// Runs start() inside the fixture's private folder with two recording shutdown steps in place.
class StartTest : public testing::RuntimeTest {
 protected:
  void SetUp() override {
    // Must come first: the base class creates folder_, which becomes the current folder below.
    RuntimeTest::SetUp();
    g_events.clear();
    previous_ = std::filesystem::current_path();
    // start() puts the dump file into the current folder: run it in the private one.
    std::filesystem::current_path(folder_);
    // Shutdown steps run in reverse order of registration, which is why the tests expect "shutdown
    // second" before "shutdown first".
    register_shutdown_step("test: first", [] { g_events.push_back("shutdown first"); });
    register_shutdown_step("test: second", [] { g_events.push_back("shutdown second"); });
  }
  void TearDown() override {
    unregister_shutdown_step("test: first");
    unregister_shutdown_step("test: second");
    // Registered by one test only; removing it here clears it even when that test fails early.
    unregister_shutdown_step("test: ends");
    // Leaves the private folder before the base class deletes it.
    std::filesystem::current_path(previous_);
    RuntimeTest::TearDown();
  }
  // Builds an argv as main() would receive it, with the program name in front and a null pointer
  // at the end. argc is taken before the null is added, so the null is not counted.
  int run(std::vector<const char*> args, const char* procedure) {
    args.insert(args.begin(), "guild");
    const int argc = static_cast<int>(args.size());
    args.push_back(nullptr);
    return start(argc, args.data(), procedure);
  }

  std::filesystem::path previous_;
};

TEST_F(StartTest, RunsTheMainProcedureAndEndsWithZero) {
  // Leftovers from before the run: the procedure must see both the error code and the last key as
  // 0, which shows that start() clears them first.
  set_error_code(kDuplicateKey);
  keyboard::set_last_key('k');
  EXPECT_EQ(run({"B=N", "V=2", "/S"}, "TST_START_MAIN"), 0);
  EXPECT_EQ(g_events, (std::vector<std::string>{"main", "shutdown second", "shutdown first"}));
  EXPECT_EQ(g_seen_error, 0);
  EXPECT_EQ(g_seen_last_key, 0);
  EXPECT_EQ(g_seen_depth, 1u) << "the main procedure runs under an activation record";
  EXPECT_EQ(g_seen_procedure, "TST_START_MAIN");
  EXPECT_FALSE(g_seen_settings.sound);
  EXPECT_FALSE(g_seen_settings.halt_pause);
  EXPECT_EQ(g_seen_settings.blank_delay_ticks, 2184);
  EXPECT_EQ(keyboard::blank_delay_ticks(), 2184);
  EXPECT_FALSE(keyboard::sound_on());
  EXPECT_EQ(option_slots()[kOptV], "2");
  // start() has replaced the full path set by the fixture with a bare file name, so the dump goes
  // to whatever folder is current.
  EXPECT_EQ(dump_file(), "KORVENT.DMP");
  EXPECT_TRUE(activations().empty());
}

TEST_F(StartTest, TheOptionsReachTheKeyboard) {
  EXPECT_EQ(run({"B=Y", "V=0", "L=N"}, "TST_START_MAIN"), 0);
  EXPECT_EQ(keyboard::blank_delay_ticks(), 0);
  EXPECT_TRUE(keyboard::sound_on());
  EXPECT_FALSE(keyboard::numlock_control());
}

TEST_F(StartTest, AnEarlyReturnOfTheMainProcedureIsANormalEnd) {
  EXPECT_EQ(run({}, "TST_START_RETURNS"), 0);
  EXPECT_EQ(g_events, (std::vector<std::string>{"returns", "shutdown second", "shutdown first"}));
}

TEST_F(StartTest, AHaltEndsWith255AfterTheShutdownAndAFinalKey) {
  // The halt window takes this key; without it the script would run out and throw ScriptExhausted.
  keys_.add({key::kEnter});
  EXPECT_EQ(run({}, "TST_START_HALTS"), 255);
  EXPECT_EQ(g_events, (std::vector<std::string>{"halts", "shutdown second", "shutdown first"}));
  // After the halt the error code is the general kRunTimeHalt; the cause, 36 here, is found in the
  // dump entry.
  EXPECT_EQ(error_code(), kRunTimeHalt);
  EXPECT_EQ(keys_.remaining(), 0u) << "the halt window waited for a key at the end";
  const std::string entry = testing::read_file(folder_ / "KORVENT.DMP");
  EXPECT_NE(entry.find("\r\nGUILD.DAT\r\nERROR CODE:36 INVALID DATA FILE\r\n"), std::string::npos);
}

TEST_F(StartTest, AnUnknownMainProcedureHaltsWith20) {
  keys_.add({'x'});
  EXPECT_EQ(run({}, "NO_SUCH_MAIN"), 255);
  const std::string entry = testing::read_file(folder_ / "KORVENT.DMP");
  EXPECT_NE(entry.find("ERROR CODE:20 PROCEDURE OR FUNCTION NOT FOUND"), std::string::npos);
  // The main procedure was not found, so nothing but the shutdown steps is recorded.
  EXPECT_EQ(g_events, (std::vector<std::string>{"shutdown second", "shutdown first"}));
}

TEST_F(StartTest, EscInTheProgramStopWindowEndsWithZero) {
  keys_.add({key::kEsc});
  EXPECT_EQ(run({}, "TST_START_STOPS"), 0);
  EXPECT_EQ(g_events, (std::vector<std::string>{"stops", "shutdown second", "shutdown first"}));
}

// In the first run the break opens the stop window, Enter leaves it and the program goes on, and
// 'a' then satisfies get_key(). In the second run another break comes while the window waits,
// which ends the program with exit code 0 but leaves kUserAbortedByBreak as the error code.
TEST_F(StartTest, CtrlBreakIsWatchedWhileTheProgramWaitsForKeys) {
  keys_.add({testing::KeyScript::kBreak, key::kEnter, 'a'});
  EXPECT_EQ(run({}, "TST_START_WAITS"), 0);
  EXPECT_EQ(g_events,
            (std::vector<std::string>{"waits", "got a key", "shutdown second", "shutdown first"}));
  keys_.add({testing::KeyScript::kBreak, testing::KeyScript::kBreak});
  g_events.clear();
  EXPECT_EQ(run({}, "TST_START_WAITS"), 0);
  EXPECT_EQ(error_code(), kUserAbortedByBreak);
  EXPECT_EQ(g_events, (std::vector<std::string>{"waits", "shutdown second", "shutdown first"}));
}

// No Enter is queued after the break, since no window opens to take one. The second run queues no
// keys at all, so a window opened by stop() would run into the end of the script.
TEST_F(StartTest, TheCOptionMakesStopAndBreakHaveNoEffect) {
  keys_.add({testing::KeyScript::kBreak, 'a'});
  EXPECT_EQ(run({"/C"}, "TST_START_WAITS"), 0);
  EXPECT_EQ(g_events,
            (std::vector<std::string>{"waits", "got a key", "shutdown second", "shutdown first"}));
  g_events.clear();
  EXPECT_EQ(run({"C=Y"}, "TST_START_STOPS"), 0);
  EXPECT_EQ(g_events,
            (std::vector<std::string>{"stops", "continued", "shutdown second", "shutdown first"}));
}

TEST_F(StartTest, TheMOptionMakesFloatingPointErrorsHaltWith26) {
  EXPECT_EQ(run({}, "TST_START_DIVIDES"), 0);
  EXPECT_EQ(g_events,
            (std::vector<std::string>{"divides", "zero", "shutdown second", "shutdown first"}));
  g_events.clear();
  keys_.add({key::kEnter});
  set_dos_error(0, 0);
  EXPECT_EQ(run({"/M"}, "TST_START_DIVIDES"), 255);
  EXPECT_EQ(g_events, (std::vector<std::string>{"divides", "shutdown second", "shutdown first"}));
  const std::string entry = testing::read_file(folder_ / "KORVENT.DMP");
  EXPECT_NE(entry.find("ERROR CODE:26 FLOATING POINT EXCEPTION ERROR"), std::string::npos);
  // Neither TearDown() makes this call by name, so the test itself puts the flag back for the
  // tests that follow.
  set_fatal_float_errors(false);
}

// The refusal prints its message and waits for no key, and the shutdown steps still run although
// the main procedure did not.
TEST_F(StartTest, TooManyArgumentsEndWith255BeforeTheMainProcedure) {
  std::vector<const char*> args(19, "x");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run(args, "TST_START_MAIN"), 255);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\r\nToo many arguments on the command line!\r\n");
  EXPECT_EQ(g_events, (std::vector<std::string>{"shutdown second", "shutdown first"}));
}

// The extra step is registered last and therefore runs first. Its end_program(255) ends just that
// step; the other two still run, and 255 replaces the 0 of the main procedure.
TEST_F(StartTest, AStepThatEndsTheProgramDoesNotStopTheOthers) {
  register_shutdown_step("test: ends", [] {
    g_events.push_back("shutdown ends");
    end_program(255);
  });
  EXPECT_EQ(run({}, "TST_START_MAIN"), 255) << "a failing shutdown is not a clean end";
  EXPECT_EQ(g_events, (std::vector<std::string>{"main", "shutdown ends", "shutdown second",
                                                "shutdown first"}));
}

// The new step takes over the old one's place in the order and still runs after "second". The
// later direct call of run_shutdown_steps() adds no events, so the count stays at 3.
TEST_F(StartTest, RegisteringAStepAgainReplacesIt) {
  register_shutdown_step("test: first", [] { g_events.push_back("first, replaced"); });
  EXPECT_EQ(run({}, "TST_START_MAIN"), 0);
  EXPECT_EQ(g_events, (std::vector<std::string>{"main", "shutdown second", "first, replaced"}));
  EXPECT_TRUE(shutdown_done());
  EXPECT_EQ(run_shutdown_steps(), std::nullopt);
  EXPECT_EQ(g_events.size(), 3u) << "the steps run once per run";
}

// start() runs the shutdown steps and then lets the exception through to its caller, so there is
// no exit code to check.
TEST_F(StartTest, AnUnexpectedExceptionStillRunsTheShutdown) {
  EXPECT_THROW(run({}, "TST_START_THROWS"), std::runtime_error);
  EXPECT_EQ(g_events, (std::vector<std::string>{"shutdown second", "shutdown first"}));
}

TEST_F(StartTest, RunningOutOfMemoryHaltsWith8) {
  keys_.add({key::kEnter});
  set_dos_error(0, 0);
  EXPECT_EQ(run({}, "TST_START_NO_MEMORY"), 255);
  const std::string entry = testing::read_file(folder_ / "KORVENT.DMP");
  // The empty line before the error code is where the halt test above has its "GUILD.DAT" text.
  EXPECT_NE(entry.find("\r\n\r\nERROR CODE:8 INSUFFICIENT MEMORY\r\n"), std::string::npos) << entry;
}

}  // namespace
}  // namespace guild
