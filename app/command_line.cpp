/*
 * Turns the program's arguments into a CommandLine and carries it out: help, version, a job
 * without the screen, or the roster on the terminal. The tables kJobs and kJobOptions drive the
 * parser, the dispatch and the usage text alike, so a new job or option is mostly a new row.
 * run_command_line parses first, then chooses the data folder, makes the job's file names
 * absolute, moves into the folder, joins the operator list where needed and runs. That order
 * matters: relative names would point elsewhere after the move.
 */
#include "app/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "app/backup_job.h"
#include "app/data_folder.h"
#include "app/export_job.h"
#include "app/file_maintenance.h"
#include "app/help_sections.h"
#include "app/import_job.h"
#include "app/operator_session.h"
#include "app/shared_folder_jobs.h"
#include "runtime/halt.h"
#include "runtime/host/print/printer.h"
#include "runtime/startup.h"
#include "runtime/terminal_main.h"

namespace guild::app {
namespace {

// A job: its option, the operands it takes, whether it may make a missing data folder, and
// the function that runs it in the data folder.
struct Job {
  std::string_view option;
  // Quoted as well in the message for too few operands, so it should read well after "needs".
  std::string_view operands;  // for the usage line
  // The counts include the format word: --export takes "csv" and perhaps a file, so 1 to 2. Its
  // first path operand is 1, which leaves "csv" at position 0 untouched, while --backup has its
  // folder at position 0.
  std::size_t min_operands;
  std::size_t max_operands;
  // Import is the one job that sets this, since it can fill a new roster. For the others a missing
  // folder is an error when the program tries to move into it.
  bool makes_folder;
  // Operands from this position on name files or folders (made absolute before the
  // program moves into the data folder).
  std::size_t first_path_operand;
  int (*run)(const CommandLine&);
  std::string_view summary;
  // In a folder set up for several operators, the job joins the operator list with this
  // activity; empty: it does not join.
  std::string_view activity = {};
};

constexpr Job kJobs[] = {
    {"--export", "csv|vcard [FILE]", 1, 2, false, 1, &run_export,
     "the members (or with --organizations the clubs) to FILE or standard output", "EXPORT"},
    {"--import", "csv FILE|-", 2, 2, true, 1, &run_import,
     "add the members of a CSV file or standard input (-) unless a row is wrong", "IMPORT"},
    {"--backup", "DIR", 1, 1, false, 0, &run_backup,
     "copy every data, key and memo file into DIR: flushed, all old or all new", "BACKUP"},
    {"--check", "", 0, 0, false, 0, &run_check,
     "check every file, say what is wrong; writes nothing (exit 0 sound, 1 not)", "CHECK"},
    {"--rebuild", "", 0, 0, false, 0, &run_rebuild,
     "rebuild every key file from its data file; say what it did not mend; in a\n"
     "      shared folder, ask everyone to leave and wait (--wait) until they have",
     "REBUILD"},
    {"--shared-setup", "", 0, 0, false, 0, &run_shared_setup,
     "set the data folder up for several operators at once (nobody may be in)"},
    {"--shared-off", "", 0, 0, false, 0, &run_shared_off,
     "back to one operator at a time: removes GUILD.OPS (nobody may be in)"},
    {"--who", "", 0, 0, false, 0, &run_who,
     "list who works in a shared data folder: name, where, since, doing, idle"},
};

// The value of --wait: whole seconds, 0 to 3600; -1 (refused at the end) otherwise.
int seconds_of(const std::string& text) {
  // The limits on length and characters come before stoi so that it can neither throw nor
  // overflow. "3600" gives 3600; "3601", "+5", an empty text and the five-character "00010" all
  // give -1.
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  const int n = std::stoi(text);
  return n <= 3600 ? n : -1;
}

// An option of the jobs: its name, whether it takes a value, the jobs it goes with.
struct JobOption {
  std::string_view name;
  bool takes_value;
  std::string_view jobs;  // the job options it goes with, blank-separated
  // The table holds lambdas without captures, which convert to plain function pointers. An option
  // without a value gets an empty string here.
  void (*set)(CommandLine&, const std::string& value);
  std::string_view usage;
};

constexpr JobOption kJobOptions[] = {
    {"--order", true, "--export", [](CommandLine& c, const std::string& v) { c.order = v; },
     "--order name|club|position|zip|joined|birthday  the order (name by default)"},
    {"--club", true, "--export", [](CommandLine& c, const std::string& v) { c.club = v; },
     "--club NAME      only the members of this club (blank: those without a club)"},
    {"--organizations", false, "--export",
     [](CommandLine& c, const std::string&) { c.organizations = true; },
     "--organizations  export the organizations, one column of CSV"},
    {"--bom", false, "--export",
     [](CommandLine& c, const std::string&) { c.byte_order_mark = true; },
     "--bom            begin the CSV with a byte-order mark (for spreadsheets)"},
    {"--dry-run", false, "--import", [](CommandLine& c, const std::string&) { c.dry_run = true; },
     "--dry-run        check every row, write nothing"},
    {"--add-clubs", false, "--import",
     [](CommandLine& c, const std::string&) { c.add_clubs = true; },
     "--add-clubs      add clubs that are not in the organization file"},
    {"--partial", false, "--import", [](CommandLine& c, const std::string&) { c.partial = true; },
     "--partial        add the good rows even when some are wrong"},
    {"--allow-duplicates", false, "--import",
     [](CommandLine& c, const std::string&) { c.allow_duplicates = true; },
     "--allow-duplicates  add rows equal to a member there (skipped otherwise)"},
    {"--wait", true, "--export --import --backup --rebuild",
     [](CommandLine& c, const std::string& v) {
       // A bad value is stored as -1 and refused after the loop. wait_given records that the
       // option was there, so a job can tell an explicit 10 from the default of 10; the rebuild in
       // a shared folder has a different default.
       c.lock_wait_seconds = seconds_of(v);
       c.wait_given = true;
     },
     "--wait SECONDS   how long to wait for a file another program has locked (10),\n"
     "                   or for all to leave a shared folder for a rebuild (no end)"},
};

// Null means the name is not a job, which the parser uses as its test. Later callers dereference
// the result without a check, because a name gets into CommandLine::job only after it was found
// here.
const Job* job_named(std::string_view option) {
  for (const Job& job : kJobs) {
    if (job.option == option) return &job;
  }
  return nullptr;
}

const JobOption* job_option_named(std::string_view option) {
  for (const JobOption& o : kJobOptions) {
    if (o.name == option) return &o;
  }
  return nullptr;
}

// Compares whole words, so part of a job's name does not match. For "--import" in "--export
// --import --backup --rebuild" the first word fails, 9 characters are dropped and the second
// matches. On the last word find gives npos, and substr then takes all that is left.
bool goes_with(const JobOption& option, std::string_view job) {
  std::string_view rest = option.jobs;
  while (!rest.empty()) {
    const std::size_t blank = rest.find(' ');
    if (rest.substr(0, blank) == job) return true;
    if (blank == std::string_view::npos) break;
    rest.remove_prefix(blank + 1);
  }
  return false;
}

// Makes the folder and its parents (only for the current user: the roster holds personal
// data). True when it exists afterwards.
bool make_folder(const std::string& folder, std::string& error) {
  std::error_code ec;
  // An existing folder is used as it is and its permissions are left alone; the mode below is set
  // on a folder made here.
  if (std::filesystem::is_directory(folder, ec)) return true;
  std::filesystem::create_directories(folder, ec);
  if (!ec) ::chmod(folder.c_str(), 0700);
  // Looks again instead of relying on the error code, so a folder that another process made in the
  // meantime still counts.
  if (std::filesystem::is_directory(folder, ec)) return true;
  error = "cannot make the data folder " + folder;
  return false;
}

// Moves into the data folder. The names the user gives stay those of the folder the program
// was started in: the jobs' files are made absolute before, and the printer is told.
bool enter_folder(const std::string& folder, bool make, std::string& error) {
  std::error_code ec;
  // Must come before the move, as the current folder is the data folder afterwards. An empty
  // folder name means staying where the program was started.
  host::set_printer_folder(std::filesystem::current_path(ec).string());
  if (folder.empty()) return true;
  if (make && !make_folder(folder, error)) return false;
  if (::chdir(folder.c_str()) != 0) {
    error = "cannot use the data folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// A halt whose dump entry the disk could not take: the entry on standard error instead, now
// that the screen is given back.
void write_unwritten_dump_entry() {
  const std::string& entry = unwritten_dump_entry();
  if (entry.empty()) return;
  std::fprintf(stderr, "guild: the dump entry could not be written to %s; here it is:\n",
               dump_file().c_str());
  std::string text;
  for (const char c : entry) {
    // Carriage returns are dropped so that the entry prints with plain line ends on a terminal.
    if (c != '\r') text += c;
  }
  std::fputs(text.c_str(), stderr);
}

// The data folder in use, for the end of --help.
std::string data_folder_line(const DataFolder& data) {
  std::error_code ec;
  std::filesystem::path shown = data.path.empty() ? std::filesystem::current_path(ec)
                                                  : std::filesystem::absolute(data.path, ec);
  shown = shown.lexically_normal();
  // A path given with a trailing slash, such as /srv/roster/, has no file name part; its parent is
  // the same folder without the slash.
  if (shown.has_parent_path() && !shown.has_filename()) shown = shown.parent_path();
  const bool exists = std::filesystem::is_directory(shown, ec);
  return "\nThe data folder here: " + shown.string() + "\n  (" + data.reason +
         (exists ? "" : "; made at the first start") + ")\n";
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "guild: %s\nTry 'guild --help' for more information.\n", message.c_str());
  return kUsageError;
}

int run_roster(const CommandLine& command, const char* program) {
  std::string error;
  // The roster may make a missing folder, so make is true here; for a job the table decides.
  if (!enter_folder(command.data_folder, true, error)) {
    std::fprintf(stderr, "guild: %s\n", error.c_str());
    return kJobFailed;
  }
  if (std::string refusal = enter_operator_list(files::OperatorState::kLive, "");
      !refusal.empty()) {
    std::fprintf(stderr, "guild: %s\n", refusal.c_str());
    return kJobFailed;
  }
  // The pointers refer to the strings inside command, which outlives the call. The closing null is
  // not counted: two arguments give the program, both arguments and the null, so size 4 and a
  // count of 3.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program));
  for (const std::string& a : command.roster_arguments)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int code = run_on_terminal(static_cast<int>(argv.size() - 1), argv.data(), "GUILD");
  // Reported after run_on_terminal has returned, so that the message is not written over the
  // full-screen display.
  if (const std::string unshared = unshared_locks_text(); !unshared.empty())
    std::fprintf(stderr, "guild: %s; the roster was ended\n", unshared.c_str());
  leave_operator_list();
  write_unwritten_dump_entry();
  return code;
}

}  // namespace

std::optional<CommandLine> parse_command_line(const std::vector<std::string>& arguments,
                                              std::string& error) {
  CommandLine c;
  std::optional<std::string> data;
  std::vector<std::string> job_options;  // as given, to check against the job at the end
  bool only_operands = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    // A lone "-" has length 1 and so counts as an operand, standing for standard input in
    // --import. After "--" everything is an operand, even what begins with a dash or looks like a
    // help request.
    const bool dashed = !only_operands && arg.size() > 1 && arg[0] == '-';
    if (!dashed) {
      if (!only_operands && (arg == "/?" || arg == "/h" || arg == "/H")) {
        c.help = true;
      } else {
        c.operands.push_back(arg);
      }
      continue;
    }
    if (arg == "--") {
      only_operands = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      c.help = true;
      continue;
    }
    if (arg == "--version") {
      c.version = true;
      continue;
    }
    // The short option -h was handled above, so other single-dash arguments are refused here;
    // letters are not combined.
    if (arg.size() < 3 || arg[1] != '-') {
      error = "unknown option '" + arg + "'";
      return std::nullopt;
    }
    // Splits at the first '=', so a value may contain more of them. "--club=" yields a value that
    // is present but empty, which selects the members without a club, and differs from "--club"
    // alone, which takes the next argument.
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    std::optional<std::string> value;
    if (equals != std::string::npos) value = arg.substr(equals + 1);
    const auto take_value = [&]() -> bool {
      if (value) return true;
      if (i + 1 >= arguments.size()) {
        error = "option '" + name + "' needs a value";
        return false;
      }
      // Takes the next argument whatever it looks like: in "--club --bom" the club is "--bom". The
      // index is captured by reference, so the loop does not read that argument again.
      value = arguments[++i];
      return true;
    };
    if (name == "--data") {
      if (!take_value()) return std::nullopt;
      if (value->empty()) {
        error = "option '--data' needs a folder";
        return std::nullopt;
      }
      data = *value;
      continue;
    }
    if (job_named(name) != nullptr) {
      if (value) {
        error = "option '" + name + "' takes its operands after it, not after '='";
        return std::nullopt;
      }
      // Naming the same job twice is harmless; two different jobs are refused.
      if (!c.job.empty() && c.job != name) {
        error = "'" + c.job + "' and '" + name + "' cannot be combined";
        return std::nullopt;
      }
      c.job = name;
      continue;
    }
    if (const JobOption* option = job_option_named(name)) {
      if (option->takes_value) {
        if (!take_value()) return std::nullopt;
      } else if (value) {
        error = "option '" + name + "' takes no value";
        return std::nullopt;
      }
      option->set(c, value.value_or(""));
      job_options.push_back(name);
      continue;
    }
    error = "unknown option '" + name + "'";
    return std::nullopt;
  }
  // Help and version skip the checks below, so help can be asked for on an otherwise incomplete
  // job line. An unknown option met in the loop has already been refused.
  if (c.help || c.version) return c;
  if (c.lock_wait_seconds < 0) {
    error = "option '--wait' needs whole seconds from 0 to 3600";
    return std::nullopt;
  }
  // Checked after the loop because an option may stand before its job, as in "--bom --export csv".
  // Without a job every job option is refused.
  for (const std::string& name : job_options) {
    if (c.job.empty() || !goes_with(*job_option_named(name), c.job)) {
      error = "option '" + name + "' goes only with " + std::string(job_option_named(name)->jobs);
      return std::nullopt;
    }
  }
  // Without a job the operands are the roster's own letter options, such as V=5 or /B, and are
  // passed on unread.
  if (c.job.empty()) {
    c.roster_arguments = std::move(c.operands);
    c.operands.clear();
  } else {
    const Job& job = *job_named(c.job);
    if (c.operands.size() < job.min_operands) {
      error = "'" + c.job + "' needs " + std::string(job.operands);
      return std::nullopt;
    }
    if (c.operands.size() > job.max_operands) {
      // The operand at position max_operands is the first one too many: for "--backup a b" the
      // limit is 1 and the message names "b".
      error = "too many operands for '" + c.job + "': '" + c.operands[job.max_operands] + "'";
      return std::nullopt;
    }
  }
  // --data wins over the environment, and an empty GUILD_DATA counts as unset.
  if (data) {
    c.data_folder = *data;
  } else if (const char* env = std::getenv("GUILD_DATA"); env != nullptr && *env != '\0') {
    c.data_folder = env;
  }
  return c;
}

std::string version_line() {
  return "guild " + std::string(kVersionText) + "\n";
}

std::string usage_text() {
  std::string text =
      "Usage: guild [--data DIR] [option ...]\n"
      "       guild [--data DIR] JOB [job option ...]\n"
      "\n"
      "The membership roster, full screen in the terminal. Its files are in the data\n"
      "folder: DIR of --data, else GUILD_DATA, else the current folder when it holds a\n"
      "roster (GUILD.DAT or ORGANZTN.DAT), else guild in the user's data folder\n"
      "($XDG_DATA_HOME, else ~/.local/share). The roster makes a missing data folder.\n"
      "A job's file names and GUILD_PRINTER's are taken from the current folder.\n"
      "\n"
      "Jobs (run without the screen, under the same locks as the roster):\n";
  for (const Job& job : kJobs) {
    text += "  " + std::string(job.option) + (job.operands.empty() ? "" : " ") +
            std::string(job.operands) + "\n      " + std::string(job.summary) + "\n";
  }
  std::string options;
  for (const JobOption& o : kJobOptions) {
    // An option is listed only if one of its jobs is in kJobs, so removing a job also removes the
    // options that belonged to it alone.
    bool any_job = false;
    for (const Job& job : kJobs) any_job = any_job || goes_with(o, job.option);
    if (any_job) options += "  " + std::string(o.usage) + "\n";
  }
  if (!options.empty()) text += "\nJob options:\n" + options;
  text +=
      "\n"
      "Roster options (letters in either case, as letter=value; /letters gives each a\n"
      "blank value):\n"
      "  V=minutes  blank the idle screen after so many minutes (0: never; default 10)\n"
      "  B=Y|N      beeps audible or silent (/B: silent)\n"
      "  E=Y|N      enhanced keyboard\n"
      "  L=Y|N      Num Lock handling by number fields\n"
      "  S=Y|N      pause the halt listing after every eighth line (/S: no pause)\n"
      "  M=Y|N      floating-point errors halt the program\n"
      "  C=Y|N      no program-stop window (STOP and Ctrl-Break have no effect)\n"
      "  F=Y|N      fast video\n"
      "  X          no effect\n"
      "\n"
      "  --data DIR     the data folder\n"
      "  -h, --help     show this text\n"
      "  --version      show the version\n"
      "\n"
      "Exit codes: 0 done; 1 a job failed; 2 a wrong command line, or no terminal;\n"
      "255 the roster halted or was ended by a signal, or a job was stopped by one.\n"
      "\n";
  text += keys_environment_files_text();
  text += "\nMore in guild(1) and the README.\n";
  return text;
}

int run_command_line(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) arguments.emplace_back(argv[i]);
  std::string error;
  const std::optional<CommandLine> parsed = parse_command_line(arguments, error);
  if (!parsed) return usage_error(error);
  CommandLine command = *parsed;
  // The folder from the command line or the environment is an input to the choice; when there is
  // none, the choice falls to the other places named in the usage text. The result replaces it, so
  // the code below uses one folder.
  const DataFolder data = choose_data_folder(data_folder_inputs(command.data_folder));
  command.data_folder = data.path;
  if (command.help) {
    std::fputs((usage_text() + data_folder_line(data)).c_str(), stdout);
    // The flush brings out write errors, such as a full disk behind a redirection, so that they
    // reach the exit code.
    return std::fflush(stdout) == 0 ? kJobDone : kJobFailed;
  }
  if (command.version) {
    std::fputs(version_line().c_str(), stdout);
    return std::fflush(stdout) == 0 ? kJobDone : kJobFailed;
  }
  if (command.job.empty()) return run_roster(command, argc > 0 ? argv[0] : "guild");

  const Job& job = *job_named(command.job);
  std::error_code ec;
  for (std::size_t i = job.first_path_operand; i < command.operands.size(); ++i) {
    std::string& operand = command.operands[i];
    // "-" stays as it is, since it means standard input or output and not a file of that name.
    if (operand != "-") operand = std::filesystem::absolute(operand, ec).string();
  }
  if (!enter_folder(command.data_folder, job.makes_folder, error)) {
    std::fprintf(stderr, "guild: %s\n", error.c_str());
    return kJobFailed;
  }
  if (!job.activity.empty()) {
    // A refusal ends the run before the job has touched a file.
    if (std::string refusal = enter_operator_list(files::OperatorState::kJob, job.activity);
        !refusal.empty()) {
      std::fprintf(stderr, "guild: %s\n", refusal.c_str());
      return kJobFailed;
    }
  }
  const int code = job.run(command);
  // Also reached by jobs that did not join the list, such as --who, and after a job that failed,
  // since the code is kept and returned afterwards.
  leave_operator_list();
  return code;
}

}  // namespace guild::app
