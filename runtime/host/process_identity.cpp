/*
 * Asks the system afresh on each call and keeps nothing between calls, so these functions can be
 * used in any order. Lookups that fail raise no error: the login name falls back to the user id in
 * digits, the host, terminal and variable lookups to an empty string.
 */
#include "runtime/host/process_identity.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace guild::host {

std::string login_name() {
  const uid_t uid = ::getuid();
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && *found->pw_name != '\0') {
    return found->pw_name;
  }
  return std::to_string(uid);
}

std::string host_name() {
  char name[256] = {};
  // One byte is held back, so the zeroed last byte still ends a name that was cut to fit.
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  std::string host(name);
  if (const std::size_t dot = host.find('.'); dot != std::string::npos) host.resize(dot);
  return host;
}

std::string terminal_name() {
  for (const int fd : {0, 1}) {
    char path[256] = {};
    if (::isatty(fd) && ::ttyname_r(fd, path, sizeof path - 1) == 0) {
      std::string name(path);
      if (name.rfind("/dev/", 0) == 0) name.erase(0, 5);
      return name;
    }
  }
  return "";
}

int process_id() {
  return static_cast<int>(::getpid());
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace guild::host
