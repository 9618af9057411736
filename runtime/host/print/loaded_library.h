// A shared library opened at its first use, with the functions a printer needs looked up in
// it by name (the PDF libraries, the print server's client library).
#pragma once

#include <string>

namespace guild::host {

// Opens `library` for the rest of the run; nullptr and `error` set when it cannot be opened.
void* open_library(const char* library, std::string& error);
// The function `name` of the opened library; nullptr and `error` set (the first miss only)
// when it has none.
void* find_function(void* handle, const char* library, const char* name, std::string& error);

// The functions of a library as one table, loaded once: `fill` looks each one up.
template <typename Functions>
struct LoadedLibrary {
  Functions functions{};
  std::string error;  // empty once every function is found

  template <typename Fill>
  static LoadedLibrary load(const char* library, Fill fill) {
    LoadedLibrary out;
    if (void* handle = open_library(library, out.error)) fill(handle, out.functions, out.error);
    return out;
  }
  // The table, or nullptr with `why` set to what was missing.
  const Functions* get(std::string& why) const {
    if (error.empty()) return &functions;
    why = error;
    return nullptr;
  }
};

}  // namespace guild::host
