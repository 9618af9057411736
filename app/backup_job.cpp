/*
 * Copies the roster's data into a backup folder in two passes: each source is first copied and
 * flushed to a .PART file, then each .PART is renamed to its final name. back_up rejects an
 * unsuitable folder before it opens the roster files, and asks those open files for the names to
 * copy. Every step that fails is reported and ends the job with kJobFailed; run_backup runs the
 * whole through run_job.
 */
#include "app/backup_job.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/file_declarations.h"
#include "app/job_files.h"
#include "files/record_ops.h"
#include "runtime/host/file.h"

namespace guild::app {
namespace {

constexpr std::size_t kChunk = 1 << 20;

// The name a backup gives a file: the upper-case name the roster would create.
std::string target_name(const std::filesystem::path& folder, const std::string& source) {
  return host::upper_case_file_name((folder / std::filesystem::path(source).filename()).string());
}

// Copies `source` to `part` and flushes it; "" or the reason.
std::string copy_flushed(const std::string& source, const std::string& part) {
  host::File in;
  if (in.open(source, host::Access::kReadOnly, host::Share::kDenyNone) != 0) {
    return "cannot read " + source;
  }
  host::File out;
  if (out.create(part, host::Share::kDenyNone) != 0) return "cannot create " + part;
  std::vector<std::uint8_t> buffer(kChunk);
  std::uint64_t offset = 0;
  for (;;) {
    std::size_t got = 0;
    if (in.read_at(offset, buffer.data(), buffer.size(), got) != 0) return "cannot read " + source;
    // A read of zero bytes without an error marks the end of the source, so an empty file yields
    // an empty copy.
    if (got == 0) break;
    if (out.write_at(offset, buffer.data(), got) != 0) return "cannot write " + part;
    offset += got;
  }
  if (out.sync() != 0) return "cannot flush " + part;
  return "";
}

int back_up(const std::string& folder_name) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::absolute(folder_name, ec);
  if (std::filesystem::exists(folder, ec) && !std::filesystem::is_directory(folder, ec)) {
    report(folder.string() + " is not a folder");
    return kJobFailed;
  }
  // Here a copy would be renamed over the very file it was read from.
  if (std::filesystem::equivalent(folder, std::filesystem::current_path(ec), ec)) {
    report("the backup folder is the data folder itself");
    return kJobFailed;
  }
  if (!open_roster_files(FilesFor::kReading)) return kJobFailed;
  // Made only after the roster files have opened, so a failed open leaves no new folder behind.
  std::filesystem::create_directories(folder, ec);
  if (!std::filesystem::is_directory(folder, ec)) {
    report("cannot make the folder " + folder.string());
    return kJobFailed;
  }
  std::vector<std::string> sources = files::open_file_names(GUILD());
  for (const std::string& name : files::open_file_names(ORGANZTN())) sources.push_back(name);
  // Every copy whole and flushed under a temporary name before any file is replaced, so a
  // backup cut short leaves the previous one as it was.
  std::vector<std::string> parts;
  for (const std::string& source : sources) {
    const std::string part = target_name(folder, source) + ".PART";
    parts.push_back(part);
    if (const std::string failure = copy_flushed(source, part); !failure.empty()) {
      report(failure);
      // The part that failed is already in the list, so it is removed along with the finished
      // ones.
      for (const std::string& p : parts) host::remove_file(p);
      return kJobFailed;
    }
  }
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (host::rename_file(parts[i], target_name(folder, sources[i])) != 0) {
      report("cannot rename " + parts[i]);
      return kJobFailed;
    }
  }
  // All targets lie in the one folder, so the first name stands for it. Flushing the folder makes
  // the renames themselves durable.
  if (host::sync_directory_of(target_name(folder, sources.front())) != 0) {
    report("cannot flush the folder " + folder.string());
    return kJobFailed;
  }
  return kJobDone;
}

}  // namespace

int run_backup(const CommandLine& command) {
  // The parser demands exactly one operand for --backup, so at(0) exists.
  return run_job([&] { return back_up(command.operands.at(0)); });
}

}  // namespace guild::app
