#include "runtime/host/print/cups_library.h"

#include <dlfcn.h>

namespace guild::host {

namespace {

constexpr const char* kLibrary = "libcups.so.2";

struct Loaded {
  CupsLibrary functions;
  std::string error;  // empty once every function is found
};

Loaded load() {
  Loaded out;
  void* handle = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    out.error = why != nullptr ? why : kLibrary;
    return out;
  }
#define GUILD_CUPS_LOOK_UP(name)                                                    \
  out.functions.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
  if (out.functions.name == nullptr && out.error.empty())                           \
    out.error = std::string(kLibrary) + ": no " #name;
  GUILD_CUPS_FUNCTIONS(GUILD_CUPS_LOOK_UP)
#undef GUILD_CUPS_LOOK_UP
  // The handle stays open for the rest of the run: the functions are kept.
  return out;
}

}  // namespace

const CupsLibrary* cups_library(std::string& error) {
  static const Loaded loaded = load();
  if (!loaded.error.empty()) {
    error = loaded.error;
    return nullptr;
  }
  return &loaded.functions;
}

}  // namespace guild::host
