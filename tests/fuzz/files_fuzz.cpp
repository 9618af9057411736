// libFuzzer target: a data file with its key files and memo file from fuzzed bytes, opened
// and walked (see walk_files.h). Runs in a private folder.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "walk_files.h"

// The files of each input live in a private folder; the current folder is left alone, since
// libFuzzer reads and writes its corpus by relative names.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string folder = [] {
    char pattern[] = "/tmp/guild_fuzz_XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    return std::string(pattern);
  }();
  return guild::fuzz::walk_fuzzed_input(data, size, folder);
}
