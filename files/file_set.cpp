/*
 * Works on the files that open_file_names lists for a declaration: names their copies in another
 * folder, copies them, tests or holds the data file against other programs, and removes the set.
 * file_set_names_in and copy_file_set both build targets with name_in, so the announced names
 * match the written ones. Copying reports failure as text, and an empty string means success.
 */
#include "files/file_set.h"

#include <cstdint>
#include <filesystem>

#include "files/record_ops.h"
#include "runtime/host/file.h"

namespace guild::files {
namespace {

constexpr std::size_t kChunk = 1 << 20;

std::string name_in(const std::string& folder, const std::string& source) {
  return host::upper_case_file_name(
      (std::filesystem::path(folder) / std::filesystem::path(source).filename()).string());
}

// A target already begun stays in place when a read, a write or the stop callback ends the copy
// early.
std::string copy_one(const std::string& source, const std::string& target, unsigned mode,
                     bool (*stop)()) {
  host::File in;
  if (in.open(source, host::Access::kReadOnly, host::Share::kDenyNone) != 0) {
    return "cannot read " + source;
  }
  host::File out;
  if (out.create(target, host::Share::kDenyNone, mode) != 0) return "cannot create " + target;
  std::vector<std::uint8_t> buffer(kChunk);
  std::uint64_t offset = 0;
  for (;;) {
    // Asked before each read of at most 1 MiB, so a stop waits for one chunk at most; a null
    // callback means the copy cannot be stopped.
    if (stop != nullptr && stop()) return "stopped";
    std::size_t got = 0;
    if (in.read_at(offset, buffer.data(), buffer.size(), got) != 0) return "cannot read " + source;
    // Zero bytes mark the end of the file; a shorter read than asked is fine, since offset
    // advances by what was got.
    if (got == 0) break;
    if (const int rc = out.write_at(offset, buffer.data(), got); rc != 0) {
      return rc == host::kDosDiskFull ? "the disk is full: cannot write " + target
                                      : "cannot write " + target;
    }
    offset += got;
  }
  if (out.sync() != 0) return "cannot flush " + target;
  return "";
}

}  // namespace

bool data_file_exists(FileDecl& decl) {
  std::string full;
  return full_file_name(decl.name, full) == 0 && !host::resolve_name(full).empty();
}

std::vector<std::string> file_set_names_in(FileDecl& decl, const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& source : open_file_names(decl)) names.push_back(name_in(folder, source));
  return names;
}

// Ends at the first failure and leaves the copies already finished in the folder.
std::string copy_file_set(FileDecl& decl, const std::string& folder, unsigned mode,
                          bool (*stop)()) {
  const std::vector<std::string> sources = open_file_names(decl);
  for (const std::string& source : sources) {
    if (std::string failure = copy_one(source, name_in(folder, source), mode, stop);
        !failure.empty()) {
      return failure;
    }
  }
  // All targets share one folder, so a single directory flush after the last file covers every new
  // name.
  if (!sources.empty() && host::sync_directory_of(name_in(folder, sources.front())) != 0) {
    return "cannot flush the folder " + folder;
  }
  return "";
}

bool folder_takes_new_files(FileDecl& decl) {
  std::string full;
  return full_file_name(decl.name, full) == 0 && host::folder_takes_new_files(full);
}

bool held_by_another_program(FileDecl& decl) {
  host::File probe;
  return !keep_others_out(decl, probe);
}

// False only when the open fails with 32, a sharing violation. True does not prove that hold is
// open: a name that cannot be formed, a missing file and other open errors give true as well.
bool keep_others_out(FileDecl& decl, host::File& hold) {
  std::string full;
  if (full_file_name(decl.name, full) != 0) return true;
  const std::string name = host::resolve_name(full);
  if (name.empty()) return true;
  // A write lock over the whole file meets every other opener's lock, a shared opener's far
  // byte too; a file this user may only read is held with a read lock.
  int rc = hold.open(name, host::Access::kReadWrite, host::Share::kDenyWrite);
  if (rc == 5) rc = hold.open(name, host::Access::kReadOnly, host::Share::kDenyWrite);
  return rc != 32;
}

void remove_new_file_set(FileDecl& decl) {
  // The list is taken before close, and the files are closed before removal. Removal results are
  // not checked; the directory flush then covers the removed names.
  const std::vector<std::string> names = open_file_names(decl);
  close(decl);
  for (const std::string& name : names) host::remove_file(name);
  if (!names.empty()) host::sync_directory_of(names.front());
}

}  // namespace guild::files
