// A file written whole under a temporary name in its target's folder and only then put in the
// target's place: flushed, renamed over it, the folder flushed. Until commit() the target is
// as it was; a write that fails, a stop or a crash leaves it so (and abandon() or the end of
// the object removes the temporary file).
#pragma once

#include <cstdio>
#include <string>

namespace guild::host {

class ReplacingFile {
 public:
  ReplacingFile() = default;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile() { abandon(); }

  // Makes the temporary file beside `target`; "" or the reason it cannot be made. A new
  // target gets the modes a new file gets (the umask's); an existing one keeps its own.
  std::string open(const std::string& target);
  std::FILE* stream() { return stream_; }
  // Flushes the temporary file and renames it over the target; "" or the reason (the target
  // then unchanged).
  std::string commit();
  void abandon();

 private:
  std::string target_;
  std::string temporary_;
  std::FILE* stream_ = nullptr;
};

}  // namespace guild::host
