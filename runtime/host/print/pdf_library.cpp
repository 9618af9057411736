#include "runtime/host/print/pdf_library.h"

#include <dlfcn.h>

namespace guild::host {

namespace {

// The library that needs the rest: pango's cairo part brings pango, cairo and glib with it,
// and a look-up through its handle searches them all.
constexpr const char* kLibrary = "libpangocairo-1.0.so.0";

struct Loaded {
  PdfLibrary functions;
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
#define GUILD_PDF_LOOK_UP(name)                                                     \
  out.functions.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
  if (out.functions.name == nullptr && out.error.empty())                           \
    out.error = std::string(kLibrary) + ": no " #name;
  GUILD_PDF_FUNCTIONS(GUILD_PDF_LOOK_UP)
#undef GUILD_PDF_LOOK_UP
  // The handle stays open for the rest of the run: the functions are kept.
  return out;
}

}  // namespace

const PdfLibrary* pdf_library(std::string& error) {
  static const Loaded loaded = load();
  if (!loaded.error.empty()) {
    error = loaded.error;
    return nullptr;
  }
  return &loaded.functions;
}

}  // namespace guild::host
