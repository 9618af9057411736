/*
 * Gives an import an input that can be read more than once. open() keeps a regular file where it
 * lies or drains any other source into a temporary file, and from_start() rewinds to the same
 * place for each pass.
 */
#include "app/import_input.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "app/job_files.h"

namespace guild::app {

ImportInput::~ImportInput() {
  if (file_ != nullptr && file_ != stdin) std::fclose(file_);
}

bool ImportInput::open(const std::string& path) {
  name_ = path == "-" ? std::string("standard input") : path;
  std::FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    report("cannot read " + path + ": " + std::strerror(errno));
    return false;
  }
  struct stat st {};
  if (::fstat(::fileno(in), &st) == 0 && S_ISREG(st.st_mode)) {
    file_ = in;
    start_ = std::ftell(in);  // standard input may stand past its start
    if (start_ < 0) start_ = 0;
    return true;
  }
  // Held in the member before the copy, so the destructor closes it even when copying fails;
  // start_ stays 0.
  file_ = std::tmpfile();
  if (file_ == nullptr) {
    report("cannot make a temporary file to hold " + name_ + ": " + std::strerror(errno));
    if (in != stdin) std::fclose(in);
    return false;
  }
  const bool copied = copy(in);
  if (in != stdin) std::fclose(in);
  return copied;
}

// Needs an open() that succeeded, since file_ is null before it.
std::FILE* ImportInput::from_start() {
  std::fseek(file_, start_, SEEK_SET);
  std::clearerr(file_);
  return file_;
}

bool ImportInput::copy(std::FILE* in) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
    if (got > 0 && std::fwrite(buffer.data(), 1, got, file_) != got) {
      report("cannot hold " + name_ + " in a temporary file: " + std::strerror(errno));
      return false;
    }
    if (stop_requested()) {
      report(stop_text() + " while reading " + name_ + ": nothing written");
      stopped_ = true;
      return false;
    }
    if (got == buffer.size()) continue;
    if (std::feof(in)) break;
    // The bytes of the short read are already written and a stop was looked for above, so an
    // interrupted read goes on once the error flag is cleared.
    if (std::ferror(in) && errno == EINTR) {
      std::clearerr(in);
      continue;
    }
    report("cannot read " + name_ + ": " + std::strerror(errno));
    return false;
  }
  return std::fflush(file_) == 0;
}

}  // namespace guild::app
