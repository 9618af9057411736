/*
 * Puts a prepared folder at its final name by a plain rename, an atomic exchange or two renames,
 * whichever the place and the file system allow, then flushes the parent.
 */
#include "runtime/host/folder_swap.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/host/file.h"

namespace guild::host {

std::string put_folder_in_place(const std::string& fresh, const std::string& place,
                                const std::string& aside) {
  if (::access(place.c_str(), F_OK) != 0) {
    // On this path nothing is moved to `aside`.
    if (::rename(fresh.c_str(), place.c_str()) != 0) {
      return "cannot rename " + fresh + " to " + place + ": " + std::strerror(errno);
    }
  } else if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, place.c_str(), RENAME_EXCHANGE) == 0) {
    // After the exchange the name `fresh` holds the old folder, so this moves the old one.
    if (::rename(fresh.c_str(), aside.c_str()) != 0) {
      return "cannot rename " + fresh + " to " + aside + ": " + std::strerror(errno);
    }
  } else if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
    // No exchange here, and nothing has moved yet; until the second rename `place` does not exist.
    if (::rename(place.c_str(), aside.c_str()) != 0) {
      return "cannot rename " + place + " to " + aside + ": " + std::strerror(errno);
    }
    if (::rename(fresh.c_str(), place.c_str()) != 0) {
      // Copied first, since the rename back can change errno.
      const std::string why = std::strerror(errno);
      ::rename(aside.c_str(), place.c_str());
      return "cannot rename " + fresh + " to " + place + ": " + why;
    }
  } else {
    return "cannot put " + fresh + " in the place of " + place + ": " + std::strerror(errno);
  }
  if (sync_directory_of(place, Flush::kAlways) != 0) return "cannot flush the folder of " + place;
  return "";
}

}  // namespace guild::host
