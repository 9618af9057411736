/*
 * Carries one replacement at a time: open() makes the temporary file, the caller writes through
 * stream(), and commit() or abandon() ends it. A non-empty temporary_ means a file that still has
 * to be unlinked, so it is cleared once the rename has used up that name.
 */
#include "runtime/host/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "runtime/host/file.h"

namespace guild::host {

std::string ReplacingFile::open(const std::string& target) {
  abandon();
  const std::filesystem::path path(target);
  // For "data/list.txt" this gives "data/.list.txt.tmp-XXXXXX"; staying in one folder lets
  // rename() replace the target in a single step.
  std::string pattern =
      (path.parent_path() / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return "cannot write in the folder of " + target + ": " + std::strerror(errno);
  struct stat st {};
  mode_t mode = 0;
  if (::stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    // The mask can be read only by setting it, so it is put back at once; 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
  stream_ = ::fdopen(fd, "wb");
  if (stream_ == nullptr) {
    ::close(fd);
    ::unlink(name.data());
    return "cannot write " + target + ": " + std::strerror(errno);
  }
  target_ = target;
  temporary_ = name.data();
  return "";
}

std::string ReplacingFile::commit() {
  if (stream_ == nullptr) return "cannot write " + target_;
  bool ok = std::fflush(stream_) == 0 && ::fsync(::fileno(stream_)) == 0;
  const int error = errno;
  // fclose() stands before the && so that it runs even after a failed flush.
  ok = std::fclose(stream_) == 0 && ok;
  stream_ = nullptr;
  if (!ok) {
    abandon();
    return "cannot write " + target_ + ": " + std::strerror(error);
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    abandon();
    return "cannot put " + target_ + " in place: " + why;
  }
  temporary_.clear();
  sync_directory_of(target_, Flush::kAlways);
  return "";
}

void ReplacingFile::abandon() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace guild::host
