// The command line: which job, operands and options each argument list gives, the roster's
// one-letter options passed on untouched, and the one-line message of every mistake.
#include "app/command_line.h"

#include "app/data_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace guild::app {
namespace {

using Args = std::vector<std::string>;

// Each test feeds an argument list to parse_command_line through one of two helpers: parsed() for
// a list that must be accepted, refused() for one that must fail, where the message is the result.
// GUILD_DATA is the one piece of outside state the fixture resets, before and after each test.
class CommandLineTest : public ::testing::Test {
 protected:
  // The parser falls back on GUILD_DATA when --data is absent, so a value from the shell that
  // starts the tests would change data_folder.
  void SetUp() override { ::unsetenv("GUILD_DATA"); }
  void TearDown() override { ::unsetenv("GUILD_DATA"); }

  // A refused list records a failure but does not stop the test; value_or then supplies a default
  // CommandLine, so an empty optional is not read.
  static CommandLine parsed(const Args& args) {
    std::string error;
    const std::optional<CommandLine> c = parse_command_line(args, error);
    EXPECT_TRUE(c.has_value()) << error;
    return c.value_or(CommandLine{});
  }
  static std::string refused(const Args& args) {
    std::string error;
    const std::optional<CommandLine> c = parse_command_line(args, error);
    EXPECT_FALSE(c.has_value());
    return error;
  }
};

TEST_F(CommandLineTest, TheRosterKeepsItsOneLetterOptionsInOrder) {
  // The value of --data is one argument although it holds a blank, and both words leave the
  // roster's list. "V=2,C=Y" stays whole: the comma does not split it here.
  const CommandLine c = parsed({"B=N", "/SE", "V=2,C=Y", "--data", "club files"});
  EXPECT_TRUE(c.job.empty());
  EXPECT_EQ(c.roster_arguments, (Args{"B=N", "/SE", "V=2,C=Y"}));
  EXPECT_TRUE(c.operands.empty());
  EXPECT_EQ(c.data_folder, "club files");
}

TEST_F(CommandLineTest, HelpAndVersionInEveryForm) {
  // Help is also recognised after a roster option and after a job that already has its operand.
  for (const Args& args : {Args{"-h"}, Args{"--help"}, Args{"/?"}, Args{"B=N", "/h"},
                           Args{"--backup", "x", "--help"}}) {
    EXPECT_TRUE(parsed(args).help) << args.front();
  }
  EXPECT_TRUE(parsed({"--version"}).version);
  EXPECT_EQ(version_line(), "guild Version 2.1 Release 2105\n");
  const std::string usage = usage_text();
  // rfind from position 0 can match only at the start, so this is a "begins with" check.
  EXPECT_EQ(usage.rfind("Usage: guild", 0), 0u);
  for (const char* part : {"--backup DIR", "V=minutes", "--data DIR", "-h, --help", "Exit codes"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  }
}

TEST_F(CommandLineTest, DataFolderFromTheOptionBeforeTheEnvironment) {
  ::setenv("GUILD_DATA", "/from/env", 1);
  EXPECT_EQ(parsed({}).data_folder, "/from/env");
  EXPECT_EQ(parsed({"--data=/given"}).data_folder, "/given");
  EXPECT_EQ(parsed({"--data", "/given", "--backup", "b"}).data_folder, "/given");
  ::setenv("GUILD_DATA", "", 1);
  EXPECT_EQ(parsed({}).data_folder, "");
}

// --data or GUILD_DATA, else a roster in the current folder, else the user's data folder.
TEST_F(CommandLineTest, TheDataFolderWithoutDataOrGuildData) {
  struct Case {
    DataFolderInputs in;
    std::string path;
  };
  // The rows go down the order of choice: the given folder wins even with a roster in the current
  // folder, then that roster gives an empty path, then XDG_DATA_HOME, then HOME. With nothing left
  // the path is empty again.
  const Case cases[] = {
      {{"/given", "/xdg", "/home/u", true}, "/given"},
      {{"", "/xdg", "/home/u", true}, ""},
      {{"", "/xdg", "/home/u", false}, "/xdg/guild"},
      {{"", "", "/home/u", false}, "/home/u/.local/share/guild"},
      // A relative XDG_DATA_HOME is ignored.
      {{"", "rel/data", "/home/u", false}, "/home/u/.local/share/guild"},
      {{"", "", "", false}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_data_folder(c.in).path, c.path) << c.in.given << "|" << c.in.xdg_data_home;
  }
}

TEST_F(CommandLineTest, EveryLineOfTheHelpFitsEightyColumns) {
  std::istringstream lines(usage_text());
  // getline drops the line end, so exactly 80 characters still pass.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST_F(CommandLineTest, AJobTakesItsOperands) {
  const CommandLine c = parsed({"--backup", "/tmp/copy"});
  EXPECT_EQ(c.job, "--backup");
  EXPECT_EQ(c.operands, (Args{"/tmp/copy"}));
  EXPECT_TRUE(c.roster_arguments.empty());
  // After "--" a name that begins with a dash is an operand.
  EXPECT_EQ(parsed({"--backup", "--", "-odd"}).operands, (Args{"-odd"}));
}

TEST_F(CommandLineTest, TheImportReadsStandardInputAndWaitsAsLongAsItIsTold) {
  const CommandLine c = parsed({"--import", "csv", "-", "--allow-duplicates", "--wait", "0"});
  // A lone "-" is an operand, while "-x" is refused as an unknown option.
  EXPECT_EQ(c.operands, (Args{"csv", "-"}));
  EXPECT_TRUE(c.allow_duplicates);
  // Zero is the lowest wait accepted, 3600 the highest; without the option it is 10.
  EXPECT_EQ(c.lock_wait_seconds, 0);
  EXPECT_EQ(parsed({"--backup", "b"}).lock_wait_seconds, 10);
  EXPECT_EQ(parsed({"--rebuild", "--wait=3600"}).lock_wait_seconds, 3600);
  // A rebuild in a shared folder waits for everyone without end unless told.
  EXPECT_TRUE(parsed({"--rebuild", "--wait", "10"}).wait_given);
  // The seconds have a default, so they cannot tell an explicit 10 from no option; wait_given can.
  EXPECT_FALSE(parsed({"--rebuild"}).wait_given);
}

TEST_F(CommandLineTest, TheSharedFolderJobsTakeNoOperands) {
  for (const char* job : {"--shared-setup", "--shared-off", "--who"}) {
    EXPECT_EQ(parsed({job}).job, job);
    EXPECT_EQ(refused({job, "x"}), std::string("too many operands for '") + job + "': 'x'");
    EXPECT_EQ(refused({job, "--wait", "1"}),
              "option '--wait' goes only with --export --import --backup --rebuild");
  }
  EXPECT_EQ(refused({"--who", "--shared-off"}), "'--who' and '--shared-off' cannot be combined");
  const std::string help = usage_text();
  // The line end inside each part makes sure that the usage shows nothing after the job's name.
  for (const char* part : {"--shared-setup\n", "--shared-off\n", "--who\n"})
    EXPECT_NE(help.find(part), std::string::npos) << part;
}

TEST_F(CommandLineTest, EveryMistakeHasItsMessage) {
  struct Case {
    Args args;
    std::string message;
  };
  // An unknown option is named without its "=1". After --wait, "-1" is taken as the value, so the
  // message is about seconds and not about an unknown option; 3601 is the first value past the
  // range.
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=1"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"B=N", "-V"}, "unknown option '-V'"},
      {{"--data"}, "option '--data' needs a value"},
      {{"--data="}, "option '--data' needs a folder"},
      {{"--backup"}, "'--backup' needs DIR"},
      {{"--backup", "a", "b"}, "too many operands for '--backup': 'b'"},
      {{"--backup=a"}, "option '--backup' takes its operands after it, not after '='"},
      {{"--export", "csv", "--wait", "x"}, "option '--wait' needs whole seconds from 0 to 3600"},
      {{"--export", "csv", "--wait=3601"}, "option '--wait' needs whole seconds from 0 to 3600"},
      {{"--export", "csv", "--wait", "-1"}, "option '--wait' needs whole seconds from 0 to 3600"},
      {{"--check", "--wait", "5"},
       "option '--wait' goes only with --export --import --backup --rebuild"},
      {{"--export", "csv", "--allow-duplicates"},
       "option '--allow-duplicates' goes only with --import"},
  };
  for (const Case& c : cases) EXPECT_EQ(refused(c.args), c.message) << c.args.front();
}

}  // namespace
}  // namespace guild::app
