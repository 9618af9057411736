#include "runtime/host/print/pdf_library.h"

#include "runtime/host/print/loaded_library.h"

namespace guild::host {

const PdfLibrary* pdf_library(std::string& error) {
  // The library that needs the rest: pango's cairo part brings pango, cairo and glib with it,
  // and a look-up through its handle searches them all.
  static constexpr const char* kLibrary = "libpangocairo-1.0.so.0";
  static const auto loaded = LoadedLibrary<PdfLibrary>::load(
      kLibrary, [](void* handle, PdfLibrary& f, std::string& missing) {
#define GUILD_PDF_LOOK_UP(name) \
  f.name = reinterpret_cast<decltype(&::name)>(find_function(handle, kLibrary, #name, missing));
        GUILD_PDF_FUNCTIONS(GUILD_PDF_LOOK_UP)
#undef GUILD_PDF_LOOK_UP
      });
  return loaded.get(error);
}

}  // namespace guild::host
