#include "app/import_job.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/csv_file.h"
#include "app/file_declarations.h"
#include "app/import_input.h"
#include "app/job_files.h"
#include "app/member_columns.h"
#include "files/file_set.h"
#include "files/key_value.h"
#include "files/operator_list.h"
#include "files/record_ops.h"
#include "files/write_log.h"
#include "runtime/error.h"
#include "runtime/halt.h"
#include "runtime/host/file.h"
#include "runtime/values.h"

namespace guild::app {
namespace {

// "1 member", "2 members".
std::string counted(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

constexpr long kProgressEvery = 8192;
constexpr long kDuplicatesListed = 10;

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

// The columns of the header row; with `say`, each fault reported.
std::optional<Columns> read_header(CsvReader& reader, const std::string& path, bool say) {
  CsvRow row;
  if (!reader.next(row)) {
    if (!say) return std::nullopt;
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
    const std::string& name = row.fields[i];
    if (!column && name.find_first_of(";\t") != std::string::npos) {
      if (say) {
        report_line(row.line, std::string("the header is separated by ") +
                                  (name.find(';') != std::string::npos ? "semicolons" : "tabs") +
                                  ", not commas: save the file as CSV with commas");
      }
      return std::nullopt;
    }
    if (!column) {
      if (say) report_line(row.line, "unknown column \"" + name + "\"");
      ok = false;
    } else if (columns.field[*column] >= 0) {
      if (say) report_line(row.line, "column \"" + name + "\" is there twice");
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
    if (done % kProgressEvery != 0) return;
    if (shown_) show();
    // In a shared folder the others see how far it is.
    if (total > 0)
      files::operator_list().set_activity("IMPORT " + std::to_string(done * 100 / total) + "%");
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

// A member by its texts: equal members (every field) have equal hashes.
struct MemberHash {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  bool operator==(const MemberHash& o) const { return a == o.a && b == o.b; }
};
struct HashOfMember {
  std::size_t operator()(const MemberHash& h) const { return static_cast<std::size_t>(h.a); }
};
using Members = std::unordered_set<MemberHash, HashOfMember>;

MemberHash hash_of(const MemberTexts& texts) {
  MemberHash h{0xcbf29ce484222325ULL, 0x84222325cbf29ce4ULL};
  const auto mix = [&h](unsigned char c) {
    h.a = (h.a ^ c) * 0x100000001b3ULL;
    h.b = (h.b ^ c) * 0x00000100000001b3ULL + 0x9e3779b97f4a7c15ULL;
  };
  for (const std::string& text : texts) {
    for (const char c : text) mix(static_cast<unsigned char>(c));
    mix(0x1F);  // the fields apart: "ab","" is not "a","b"
  }
  return h;
}

// The members already in the file, to tell a row that is one of them.
Members members_there() {
  Members members;
  files::FileDecl& file = GUILD();
  files::set(file);
  for (files::next(file); error_code() == 0; files::next(file))
    members.insert(hash_of(member_texts()));
  return members;
}

struct Tally {
  long rows = 0;        // rows read after the header
  long good = 0;        // rows right and not there yet: added, or to be added
  long refused = 0;     // rows wrong (each reported with its line in the check)
  long duplicates = 0;  // rows equal to a member there (or to an earlier row)
  bool header_wrong = false;
  long unread_from = 0;       // the reading ended at this line (broken, too long, a read error)
  long stopped_at = 0;        // a stop came before the row of this line was added
  long at_line = 0;           // the line of the row last taken up
  long uncommitted_from = 0;  // the add pass: the line of the first row not yet committed
  bool stopped = false;
};

enum class Pass { kCheck, kAdd };

// Reads every row: checks it and, in the add pass, adds it when it is right and new. A stop
// asked for ends the pass before the next row.
void each_row(std::FILE* in, const std::string& path, Clubs& clubs, Members members, Pass pass,
              bool allow_duplicates, long total, Tally& tally) {
  const bool add = pass == Pass::kAdd;
  CsvReader reader(in);
  const std::optional<Columns> columns = read_header(reader, path, !add);
  if (!columns) {
    tally.header_wrong = true;
    return;
  }
  Progress progress(add ? "adding member" : "checking row");
  CsvRow row;
  while (reader.next(row)) {
    if (stop_requested()) {
      tally.stopped = true;
      tally.stopped_at = row.line;
      return;
    }
    ++tally.rows;
    tally.at_line = row.line;
    const std::string why = member_of(row, *columns, clubs);
    if (!why.empty()) {
      ++tally.refused;
      if (!add) report_line(row.line, why);
    } else if (!allow_duplicates && !members.insert(hash_of(member_texts())).second) {
      ++tally.duplicates;
      // The first few by their line; the rest only counted (an import run again after a
      // stop meets every row already in).
      if (!add && tally.duplicates <= kDuplicatesListed) {
        report_line(row.line,
                    "the same as a member already there (skipped; --allow-duplicates "
                    "adds it)" +
                        std::string(tally.duplicates == kDuplicatesListed
                                        ? "; further ones are only counted"
                                        : ""));
      }
    } else {
      if (add) {
        // Every row before this one is in once its batch committed.
        if (static_cast<long>(files::batch_committed(GUILD())) == tally.good) {
          tally.uncommitted_from = row.line;
        }
        files::add(GUILD());
      }
      ++tally.good;
    }
    progress.at(tally.good, total);
  }
  if (!reader.error().empty()) {
    if (!add) report_line(reader.error_line(), reader.error());
    tally.unread_from = reader.error_line();
  }
}

// What was not read, and where to go on from.
std::string not_read(const Tally& t, long rows_in_file) {
  if (t.stopped) {
    return counted(rows_in_file - t.rows, "row", "rows") + " not read (resume from line " +
           std::to_string(t.stopped_at) + ")";
  }
  if (t.unread_from > 0) {
    return "the rows from line " + std::to_string(t.unread_from) + " on not read";
  }
  return "0 rows not read";
}

std::string refused_and_skipped(const Tally& t) {
  return counted(t.refused, "row", "rows") + " refused, " +
         counted(t.duplicates, "duplicate", "duplicates") + " skipped, ";
}

int import_job(const CommandLine& c) {
  if (c.operands[0] != "csv") {
    report("unknown import format '" + c.operands[0] + "' (csv)");
    return kUsageError;
  }
  const std::string& path = c.operands[1];
  ImportInput input;
  if (!input.open(path)) return input.stopped() ? kJobStopped : kJobFailed;
  // A dry run writes nothing, not even new files: on a folder without a roster every club
  // counts as missing.
  const bool with_files =
      !c.dry_run || files::data_file_exists(GUILD()) || files::data_file_exists(ORGANZTN());
  MadeFiles made;
  if (with_files && !open_roster_files(c.dry_run ? FilesFor::kReading : FilesFor::kAdding, &made))
    return kJobFailed;
  // Files this import made are removed again when it adds nothing.
  const auto remove_made_files = [&made] {
    if (made.members) files::remove_new_file_set(GUILD());
    if (made.organizations) files::remove_new_file_set(ORGANZTN());
  };
  Clubs clubs(c.add_clubs);
  Members there;
  if (with_files) {
    clubs.load();
    if (!c.allow_duplicates) there = members_there();
  }

  Tally checked;
  each_row(input.from_start(), path, clubs, there, Pass::kCheck, c.allow_duplicates, 0, checked);
  const bool all_right = checked.refused == 0 && checked.unread_from == 0 && !checked.header_wrong;
  if (checked.stopped) {
    report(stop_text() + " while checking: nothing written; " +
           counted(checked.rows, "row", "rows") + " checked, " + not_read(checked, checked.rows));
    remove_made_files();
    return kJobStopped;
  }
  if (c.dry_run) {
    report(counted(checked.good, "member", "members") + " would be added, " +
           counted(static_cast<long>(clubs.to_add()), "club", "clubs") + " added, " +
           refused_and_skipped(checked) + not_read(checked, checked.rows) +
           "; nothing written (--dry-run)");
    return all_right ? kJobDone : kJobFailed;
  }
  if (checked.header_wrong || (!all_right && !c.partial)) {
    report("nothing written: " +
           (checked.header_wrong ? std::string("the header is wrong")
                                 : refused_and_skipped(checked) + not_read(checked, checked.rows) +
                                       " (--partial adds the good rows)"));
    remove_made_files();
    return kJobFailed;
  }
  const std::size_t new_clubs = clubs.to_add();
  Tally added;
  if (checked.good > 0 || new_clubs > 0) {
    // The log is made at the first commit: a folder that takes no new file is said here,
    // before anything is added.
    for (files::FileDecl* file : {&GUILD(), &ORGANZTN()}) {
      if (!files::folder_takes_new_files(*file)) {
        report("no file can be made in the data folder: cannot write " +
               files::log_file_name(full_name_of(*file)) + "; nothing written");
        return kJobFailed;
      }
    }
    // The clubs are in before any member names them; the members go in by batches of the
    // log, so a failure or a cut leaves whole rows, each with its memo.
    try {
      files::begin_batch(ORGANZTN(), files::kAddsPerBatch);
      clubs.add_new();
      files::end_batch(ORGANZTN());
      files::begin_batch(GUILD(), files::kAddsPerBatch);
      each_row(input.from_start(), path, clubs, there, Pass::kAdd, c.allow_duplicates, checked.good,
               added);
      files::end_batch(GUILD());
    } catch (const ProgramEnd&) {
      report_halt();
      const long in = static_cast<long>(files::batch_committed(GUILD()));
      const long resume = in == added.good             ? added.at_line + 1
                          : added.uncommitted_from > 0 ? added.uncommitted_from
                                                       : 2;
      report("the import ended at the halt above: " + counted(in, "member was", "members were") +
             " added before it (each whole, with its memo), " +
             counted(checked.good - in, "row", "rows") + " not added (resume from line " +
             std::to_string(resume) + ")");
      return kJobFailed;
    }
  } else {
    added = checked;
    remove_made_files();
  }
  report((added.stopped ? stop_text() + ": " : std::string()) +
         counted(added.good, "member", "members") + " added, " +
         counted(static_cast<long>(new_clubs), "club", "clubs") + " added, " +
         refused_and_skipped(added) + not_read(added, checked.rows));
  if (added.stopped) return kJobStopped;
  return all_right && added.refused == 0 ? kJobDone : kJobFailed;
}

}  // namespace

int run_import(const CommandLine& command) {
  return run_job({command.lock_wait_seconds}, [&] { return import_job(command); });
}

}  // namespace guild::app
