#include "files/shared_folder.h"

#include "runtime/host/file.h"

namespace guild::files {

bool shared_folder(const std::string& data_name) {
  const std::size_t slash = data_name.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : data_name.substr(0, slash + 1);
  // In any letter case, as the data files themselves are found.
  return !host::resolve_name(folder + kOperatorListName).empty();
}

}  // namespace guild::files
