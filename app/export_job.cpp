#include "app/export_job.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/csv_file.h"
#include "app/file_declarations.h"
#include "app/job_files.h"
#include "app/member_columns.h"
#include "app/vcard.h"
#include "files/key_value.h"
#include "files/record_ops.h"
#include "runtime/error.h"
#include "runtime/halt.h"
#include "runtime/host/cp437.h"
#include "runtime/host/replacing_file.h"
#include "runtime/values.h"

namespace guild::app {
namespace {

struct Order {
  const char* name;
  int key;
};
// The message for an unknown order in export_job repeats these names, so a new row here has to be
// added there too.
constexpr Order kOrders[] = {
    {"name", kGldByName}, {"club", kGldByClub},    {"position", kGldByPosition},
    {"zip", kGldZipKey},  {"joined", kGldByHired}, {"birthday", kGldByBirth},
};

std::optional<int> key_of_order(const std::string& order) {
  if (order.empty()) return kGldByName;
  for (const Order& o : kOrders) {
    if (order == o.name) return o.key;
  }
  return std::nullopt;
}

// Every member in the key's order, the ones without an entry first; `emit` for each one that
// passes `keep`, until `emit` returns false.
void each_member(int key_number, const std::function<bool()>& keep,
                 const std::function<bool()>& emit) {
  files::FileDecl& file = GUILD();
  const files::KeyLayout layout =
      files::KeyLayout::of(file, file.keys[static_cast<std::size_t>(key_number - 1)]);
  if (!layout.enters_blanks()) {
    files::set(file);
    for (files::next(file); error_code() == 0; files::next(file)) {
      const std::vector<std::uint8_t> value = files::key_value(layout, file.record);
      if (!files::belongs_to_key(layout, value.data()) && keep() && !emit()) return;
    }
  }
  files::set(files::key_of(file, key_number));
  for (files::next(file); error_code() == 0; files::next(file)) {
    if (keep() && !emit()) return;
  }
}

// ".DAT", ".MEM", ".K01" ... ".K99", the write-ahead log's ".WAL" and its marks' ".WAM", a
// build's ".BLD", ".KTP" and ".K01.TMP", and ".FIX", the repair mark of earlier versions: the
// extensions of a declaration's files.
bool is_roster_extension(const std::string& extension) {
  static constexpr const char* kExtensions[] = {".DAT", ".MEM", ".FIX", ".BLD",
                                                ".KTP", ".WAL", ".WAM"};
  for (const char* e : kExtensions) {
    if (extension == e) return true;
  }
  const std::string key = extension.substr(0, 4);
  return key.size() == 4 && key[1] == 'K' && std::isdigit(static_cast<unsigned char>(key[2])) &&
         std::isdigit(static_cast<unsigned char>(key[3])) &&
         (extension.size() == 4 || extension.substr(4) == ".TMP");
}

// A name in the data folder the roster reads or writes under any letter case: the files of
// the two declarations (data, memo, keys, write-ahead log, build leftovers) and the dump file,
// OPTIONS.CTL and PRINTER.TXT beside them.
bool is_roster_file_name(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path target(path);
  if (!std::filesystem::equivalent(target.parent_path(), std::filesystem::current_path(ec), ec))
    return false;
  const auto upper = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  const std::string name = upper(target.filename().string());
  const std::string stem = name.substr(0, name.find('.'));
  const std::string dump = upper(dump_file());
  for (files::FileDecl* decl : {&GUILD(), &ORGANZTN()}) {
    const std::string base = upper(std::filesystem::path(full_name_of(*decl)).filename().string());
    if (stem == base.substr(0, base.find('.')) && is_roster_extension(name.substr(stem.size())))
      return true;
  }
  return name == std::filesystem::path(dump).filename().string() || name == "OPTIONS.CTL" ||
         name == "PRINTER.TXT";
}

// The test of --club: the member's club equal to NAME as the club key compares them.
std::function<bool()> club_filter(const std::optional<std::string>& club, std::string& error) {
  // An absent --club accepts everybody, while an empty name goes on and matches blank clubs. An
  // empty function, returned below, is the sign of failure.
  if (!club) return [] { return true; };
  std::string bytes;
  char32_t refused = 0;
  if (!host::utf8_to_cp437_text(*club, bytes, refused) ||
      bytes.size() > sizeof(GuildRecord::club)) {
    error = "no club can be named \"" + *club + "\"";
    return nullptr;
  }
  // The wanted value is made by the same key_value call as each member's, from a blank record
  // holding just the club, so padding and letter case agree on both sides. "Chess" becomes 5
  // letters and 20 blanks in the 25-byte field.
  files::FileDecl& file = GUILD();
  const files::KeyLayout layout = files::KeyLayout::of(file, GLD_BY_CLUB());
  GuildRecord probe;
  std::memset(&probe, ' ', sizeof probe);
  std::memcpy(probe.club, bytes.data(), bytes.size());
  const std::vector<std::uint8_t> wanted =
      files::key_value(layout, reinterpret_cast<const std::uint8_t*>(&probe));
  // The reference to file may outlive this call because GUILD() returns a static object; layout
  // and wanted are copied.
  return [layout, wanted, &file] { return files::key_value(layout, file.record) == wanted; };
}

bool export_members(const CommandLine& c, int key, const std::function<bool()>& keep,
                    std::FILE* out) {
  const bool csv = c.operands[0] == "csv";
  CsvWriter writer(out, c.byte_order_mark);
  if (csv) {
    for (int i = 0; i < kMemberColumnCount; ++i) writer.field(member_column_header(i));
    writer.end_row();
  }
  bool written = true;
  each_member(key, keep, [&] {
    const MemberTexts member = member_texts();
    if (csv) {
      for (const std::string& text : member) writer.field(text);
      writer.end_row();
    } else {
      const std::string card = member_vcard(member, files::pointer(GUILD()));
      written = written && std::fwrite(card.data(), 1, card.size(), out) == card.size();
    }
    return writer.ok() && written && !stop_requested();
  });
  return writer.ok() && written;
}

bool export_organizations(const CommandLine& c, std::FILE* out) {
  CsvWriter writer(out, c.byte_order_mark);
  writer.field("Organization");
  writer.end_row();
  files::FileDecl& file = ORGANZTN();
  files::set(files::key_of(file, kOrgByOrganztn));
  for (files::next(file); error_code() == 0; files::next(file)) {
    const Var name = ORG_ORGANIZATION();
    writer.field(clip(host::cp437_text_to_utf8(
        std::string(reinterpret_cast<const char*>(name.data), name.size))));
    writer.end_row();
  }
  return writer.ok();
}

int export_job(const CommandLine& c) {
  const std::string& format = c.operands[0];
  if (format != "csv" && format != "vcard") {
    report("unknown export format '" + format + "' (csv or vcard)");
    return kUsageError;
  }
  if (c.organizations && (format != "csv" || c.club || !c.order.empty())) {
    report("--organizations exports CSV, in name order, of every organization");
    return kUsageError;
  }
  if (c.byte_order_mark && format != "csv") {
    report("--bom goes only with csv");
    return kUsageError;
  }
  const std::optional<int> key = key_of_order(c.order);
  if (!key) {
    report("unknown order '" + c.order + "' (name, club, position, zip, joined, birthday)");
    return kUsageError;
  }
  std::string error;
  const std::function<bool()> keep = club_filter(c.club, error);
  if (!keep) {
    report(error);
    return kJobFailed;
  }
  const bool to_file = c.operands.size() > 1 && c.operands[1] != "-";
  if (to_file && is_roster_file_name(c.operands[1])) {
    report(c.operands[1] + " is one of the roster's own files: nothing written");
    return kJobFailed;
  }
  if (!open_roster_files(FilesFor::kReading)) return kJobFailed;
  // The roster's own files are locked against other programs, not against a write here.
  if (to_file && is_own_file(c.operands[1])) {
    report(c.operands[1] + " is one of the roster's own files: nothing written");
    return kJobFailed;
  }
  // A file is written under a temporary name and renamed into place at the end, so a
  // failed export leaves FILE as it was; a device or a FIFO is written as it is.
  struct stat st {};
  const bool replace = to_file && (::stat(c.operands[1].c_str(), &st) != 0 || S_ISREG(st.st_mode));
  host::ReplacingFile replacing;
  std::FILE* out = stdout;
  if (replace) {
    // Through a symbolic link to the file it names, which keeps the link.
    std::error_code ec;
    std::string target = std::filesystem::weakly_canonical(c.operands[1], ec).string();
    if (ec) target = c.operands[1];
    if (const std::string why = replacing.open(target); !why.empty()) {
      report(why);
      return kJobFailed;
    }
    out = replacing.stream();
  } else if (to_file) {
    out = std::fopen(c.operands[1].c_str(), "wb");
    if (out == nullptr) {
      report("cannot write " + c.operands[1] + ": " + std::strerror(errno));
      return kJobFailed;
    }
  }
  bool ok = c.organizations ? export_organizations(c, out) : export_members(c, *key, keep, out);
  ok = (std::fflush(out) == 0) && ok;
  const int write_error = errno;
  if (to_file && !replace) ok = (std::fclose(out) == 0) && ok;
  const std::string where = to_file ? c.operands[1] : std::string("the output");
  if (stop_requested()) {
    report(stop_text() + ": the export was not finished" +
           (replace ? "; " + c.operands[1] + " is as it was" : std::string()));
    return kJobStopped;
  }
  if (!ok) {
    if (!to_file && write_error == EPIPE) {
      report("the output was closed before the export ended");
    } else {
      report("cannot write " + where + (write_error == ENOSPC ? ": the disk is full" : "") +
             (replace ? "; it is as it was" : ""));
    }
    return kJobFailed;
  }
  if (replace) {
    if (const std::string why = replacing.commit(); !why.empty()) {
      report(why + "; it is as it was");
      return kJobFailed;
    }
  }
  return kJobDone;
}

}  // namespace

int run_export(const CommandLine& command) {
  return run_job({command.lock_wait_seconds}, [&] { return export_job(command); });
}

}  // namespace guild::app
