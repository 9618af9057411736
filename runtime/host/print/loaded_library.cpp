#include "runtime/host/print/loaded_library.h"

#include <dlfcn.h>

namespace guild::host {

void* open_library(const char* library, std::string& error) {
  void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    error = why != nullptr ? why : library;
  }
  // A handle stays open for the rest of the run: the functions looked up in it are kept.
  return handle;
}

void* find_function(void* handle, const char* library, const char* name, std::string& error) {
  void* function = ::dlsym(handle, name);
  if (function == nullptr && error.empty()) error = std::string(library) + ": no " + name;
  return function;
}

}  // namespace guild::host
