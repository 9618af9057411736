/*
 * Fills the table of print functions at the first call and keeps it in a function-local static, so
 * a failed load is not tried again and later calls report the same error.
 */
#include "runtime/host/print/cups_library.h"

#include "runtime/host/print/loaded_library.h"

namespace guild::host {

const CupsLibrary* cups_library(std::string& error) {
  static constexpr const char* kLibrary = "libcups.so.2";
  static const auto loaded = LoadedLibrary<CupsLibrary>::load(
      kLibrary, [](void* handle, CupsLibrary& f, std::string& missing) {
#define GUILD_CUPS_LOOK_UP(name) \
  f.name = reinterpret_cast<decltype(&::name)>(find_function(handle, kLibrary, #name, missing));
        GUILD_CUPS_FUNCTIONS(GUILD_CUPS_LOOK_UP)
#undef GUILD_CUPS_LOOK_UP
      });
  return loaded.get(error);
}

}  // namespace guild::host
