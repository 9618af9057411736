#include "app/import_job.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/csv_file.h"
#include "app/file_declarations.h"
#include "app/job_files.h"
#include "app/member_columns.h"
#include "files/key_value.h"
#include "files/record_ops.h"
#include "runtime/error.h"
#include "runtime/host/file.h"
#include "runtime/values.h"

namespace guild::app {
namespace {

// "1 member", "2 members".
std::string counted(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

constexpr long kProgressEvery = 8192;

using Texts = std::array<std::optional<std::string>, kMemberColumnCount>;
using KeyValue = std::vector<std::uint8_t>;

// Which field of a row holds each column (-1: the column is not in the file).
struct Columns {
  std::array<int, kMemberColumnCount> field;
  std::size_t width = 0;
};

void report_line(long line, const std::string& reason) {
  report("line " + std::to_string(line) + ": " + reason);
}

std::optional<Columns> read_header(CsvReader& reader, const std::string& path) {
  CsvRow row;
  if (!reader.next(row)) {
    if (!reader.error().empty()) {
      report_line(reader.error_line(), reader.error());
    } else {
      report(path + " holds no header row");
    }
    return std::nullopt;
  }
  Columns columns;
  columns.field.fill(-1);
  columns.width = row.fields.size();
  bool ok = true;
  for (std::size_t i = 0; i < row.fields.size(); ++i) {
    const std::optional<int> column = member_column_named(row.fields[i]);
    if (!column) {
      report_line(row.line, "unknown column \"" + row.fields[i] + "\"");
      ok = false;
    } else if (columns.field[*column] >= 0) {
      report_line(row.line, "column \"" + row.fields[i] + "\" is there twice");
      ok = false;
    } else {
      columns.field[*column] = static_cast<int>(i);
    }
  }
  if (!ok) return std::nullopt;
  return columns;
}

// The clubs of the organization file and those the import adds, by their key value (so
// that letter case does not count, as in the organization key).
class Clubs {
 public:
  explicit Clubs(bool add_missing) : add_missing_(add_missing) {}

  void load() {
    files::FileDecl& file = ORGANZTN();
    files::set(files::key_of(file, kOrgByOrganztn));
    for (files::next(file); error_code() == 0; files::next(file))
      known_.insert(value_of(file.record));
  }

  // "" when the member's club (in the record buffer) may be stored, else the reason.
  std::string check() {
    OrganztnRecord org;
    std::memcpy(org.organization, guild_record().club, sizeof org.organization);
    const KeyValue value = value_of(org.organization);
    if (!files::belongs_to_key(layout(), value.data()) || known_.count(value) != 0) return "";
    if (!add_missing_) {
      const std::string club = member_texts()[kColClub];
      return "Club \"" + club + "\" is not in the organization file (--add-clubs adds it)";
    }
    added_.emplace(value, org);
    return "";
  }

  std::size_t to_add() const { return added_.size(); }

  // Adds the new clubs to the organization file; afterwards they are known.
  void add_new() {
    for (const auto& [value, org] : added_) {
      organztn_record() = org;
      files::add(ORGANZTN());
      known_.insert(value);
    }
    added_.clear();
  }

 private:
  static const files::KeyLayout& layout() {
    static const files::KeyLayout l = files::KeyLayout::of(ORGANZTN(), ORG_BY_ORGANZTN());
    return l;
  }
  static KeyValue value_of(const std::uint8_t* organization) {
    return files::key_value(layout(), organization);
  }

  bool add_missing_;
  std::set<KeyValue> known_;
  std::map<KeyValue, OrganztnRecord> added_;
};

// The member of a row in the record buffers: "" or the reason it is refused.
std::string member_of(const CsvRow& row, const Columns& columns, Clubs& clubs) {
  if (row.fields.size() != columns.width) {
    return std::to_string(row.fields.size()) + " fields where the header has " +
           std::to_string(columns.width);
  }
  Texts texts;
  for (int c = 0; c < kMemberColumnCount; ++c) {
    if (columns.field[c] >= 0) texts[c] = row.fields[static_cast<std::size_t>(columns.field[c])];
  }
  const std::string why = member_from_texts(texts);
  return why.empty() ? clubs.check() : why;
}

class Progress {
 public:
  explicit Progress(const char* what) : what_(what), shown_(::isatty(STDERR_FILENO) == 1) {}
  ~Progress() {
    if (!shown_ || done_ < kProgressEvery) return;
    show();
    std::fputs("\n", stderr);
  }
  void at(long done, long total) {
    done_ = done;
    total_ = total;
    if (shown_ && done % kProgressEvery == 0) show();
  }

 private:
  void show() const {
    if (total_ > 0) {
      std::fprintf(stderr, "\rguild: %s %ld of %ld", what_, done_, total_);
    } else {
      std::fprintf(stderr, "\rguild: %s %ld", what_, done_);
    }
  }

  const char* what_;
  bool shown_;
  long done_ = 0;
  long total_ = 0;
};

struct Tally {
  long rows = 0;
  long wrong = 0;
  bool broken = false;  // the file could not be read to its end
};

// Reads every row: checks it and, with `add`, adds it when it is right.
Tally each_row(const std::string& path, Clubs& clubs, bool add, long total) {
  Tally tally;
  CsvReader reader;
  std::string error;
  if (!reader.open(path, error)) {
    report(error);
    tally.broken = true;
    return tally;
  }
  const std::optional<Columns> columns = read_header(reader, path);
  if (!columns) {
    tally.broken = true;
    return tally;
  }
  Progress progress(add ? "adding member" : "checking row");
  CsvRow row;
  while (reader.next(row)) {
    ++tally.rows;
    const std::string why = member_of(row, *columns, clubs);
    if (!why.empty()) {
      ++tally.wrong;
      if (!add) report_line(row.line, why);
    } else if (add) {
      files::add(GUILD());
    }
    progress.at(tally.rows, total);
  }
  if (!reader.error().empty()) {
    if (!add) report_line(reader.error_line(), reader.error());
    tally.broken = true;
  }
  return tally;
}

bool roster_files_exist() {
  for (files::FileDecl* decl : {&GUILD(), &ORGANZTN()}) {
    std::string full;
    if (files::full_file_name(decl->name, full) == 0 && !host::resolve_name(full).empty())
      return true;
  }
  return false;
}

int import_job(const CommandLine& c) {
  if (c.operands[0] != "csv") {
    report("unknown import format '" + c.operands[0] + "' (csv)");
    return kUsageError;
  }
  const std::string& path = c.operands[1];
  // A dry run writes nothing, not even new files: on a folder without a roster every club
  // counts as missing.
  const bool with_files = !c.dry_run || roster_files_exist();
  if (with_files && !open_roster_files(c.dry_run ? FilesFor::kReading : FilesFor::kAdding))
    return kJobFailed;
  Clubs clubs(c.add_clubs);
  if (with_files) clubs.load();

  const Tally checked = each_row(path, clubs, false, 0);
  const long good = checked.rows - checked.wrong;
  const bool all_right = checked.wrong == 0 && !checked.broken;
  if (c.dry_run) {
    report(std::to_string(good) + " of " + counted(checked.rows, "row", "rows") +
           " would be added, " + counted(static_cast<long>(clubs.to_add()), "club", "clubs") +
           " added; nothing written (--dry-run)");
    return all_right ? kJobDone : kJobFailed;
  }
  if (!all_right && !c.partial) {
    report("nothing written: " +
           (checked.wrong > 0 ? counted(checked.wrong, "row is", "rows are") + " wrong"
                              : std::string("the file could not be read whole")) +
           " (--partial adds the good rows)");
    return kJobFailed;
  }
  const std::size_t new_clubs = clubs.to_add();
  if (good > 0 || new_clubs > 0) {
    // The clubs are in before any member names them; the members go in by batches, so a
    // failure or a cut leaves whole rows, each with its memo.
    files::begin_batch(ORGANZTN(), files::kAddsPerBatch);
    clubs.add_new();
    files::end_batch(ORGANZTN());
    files::begin_batch(GUILD(), files::kAddsPerBatch);
    try {
      each_row(path, clubs, true, good);
      files::end_batch(GUILD());
    } catch (const ProgramEnd&) {
      report(
          counted(static_cast<long>(files::batch_committed(GUILD())), "member is", "members are") +
          " in the roster; the rest of the rows were not added");
      throw;
    }
  }
  report(counted(good, "member", "members") + " added, " +
         counted(static_cast<long>(new_clubs), "club", "clubs") + " added" +
         (all_right ? std::string() : ", " + counted(checked.wrong, "row", "rows") + " left out"));
  return all_right ? kJobDone : kJobFailed;
}

}  // namespace

int run_import(const CommandLine& command) {
  return run_job([&] { return import_job(command); });
}

}  // namespace guild::app
