// The program's command line: the long options that run one job on the data folder without
// the screen (export, import, backup, ...), the data folder (--data or GUILD_DATA), --help
// and --version, and otherwise the roster itself with its one-letter start-up options.
//
// Each job is one row of the job table in command_line.cpp; its own options are rows of the
// option table there, each naming the jobs it goes with. Exit codes: 0 done, 1 the job
// failed (the reason on standard error), 2 the command line is wrong; the roster's own codes
// otherwise.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace guild::app {

inline constexpr int kJobDone = 0;
inline constexpr int kJobFailed = 1;
inline constexpr int kUsageError = 2;

// What the command line asked for.
struct CommandLine {
  std::string job;                    // "--export", "--import", ...; empty: the roster
  std::vector<std::string> operands;  // the job's operands in order (FORMAT, FILE, DIR)
  std::string data_folder;            // --data, else GUILD_DATA; empty: the current folder
  bool help = false;
  bool version = false;
  // Options of the jobs.
  std::string order;                // --order
  std::optional<std::string> club;  // --club
  bool organizations = false;       // --organizations
  bool byte_order_mark = false;     // --bom
  bool dry_run = false;             // --dry-run
  bool add_clubs = false;           // --add-clubs
  bool partial = false;             // --partial
  bool allow_duplicates = false;    // --allow-duplicates
  int lock_wait_seconds = 10;       // --wait
  bool wait_given = false;          // --wait was given
  // The roster's one-letter options (V=5, /B, ...), passed on as they came.
  std::vector<std::string> roster_arguments;
};

// Parses argv[1..] (GUILD_DATA read from the environment when --data is absent). On a
// mistake returns nullopt with `error` set to a one-line message.
std::optional<CommandLine> parse_command_line(const std::vector<std::string>& arguments,
                                              std::string& error);

// The text of --help.
std::string usage_text();
// The line of --version.
std::string version_line();

// Runs what the command line asks for and returns the exit code: a job, --help or
// --version without the screen, otherwise the roster on the terminal in the data folder
// (made when missing).
int run_command_line(int argc, char** argv);

}  // namespace guild::app
