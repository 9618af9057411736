/*
 * Settles where the roster's files live in two steps: data_folder_inputs() does all the looking at
 * environment, account and disk, and choose_data_folder() decides from those values alone.
 */
#include "app/data_folder.h"

#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace guild::app {

bool holds_roster(const std::string& folder) {
  std::error_code ec;
  // A folder that is missing or cannot be opened sets ec instead of throwing, and the answer is
  // false.
  for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if ((::strcasecmp(name.c_str(), "GUILD.DAT") == 0 ||
         ::strcasecmp(name.c_str(), "ORGANZTN.DAT") == 0) &&
        it->is_regular_file(ec)) {
      return true;
    }
  }
  return false;
}

DataFolderInputs data_folder_inputs(const std::string& given) {
  DataFolderInputs in;
  in.given = given;
  const auto variable = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value != nullptr ? value : "");
  };
  in.xdg_data_home = variable("XDG_DATA_HOME");
  in.home = variable("HOME");
  // An unset and an empty HOME both arrive here as "", so either falls back to the account's
  // entry.
  if (in.home.empty()) {
    if (const passwd* account = ::getpwuid(::getuid()); account != nullptr && account->pw_dir)
      in.home = account->pw_dir;
  }
  in.roster_here = holds_roster("");
  return in;
}

DataFolder choose_data_folder(const DataFolderInputs& in) {
  // The first rule that applies wins. With no folder given and no roster here, XDG_DATA_HOME "/x"
  // gives "/x/guild", while "x" is passed over for the home folder.
  if (!in.given.empty()) return {in.given, "--data or GUILD_DATA"};
  if (in.roster_here) return {"", "the current folder holds a roster"};
  // A relative XDG_DATA_HOME is to be ignored, as the base directory rules say.
  if (!in.xdg_data_home.empty() && in.xdg_data_home.front() == '/')
    return {in.xdg_data_home + "/guild", "the default, under XDG_DATA_HOME"};
  if (!in.home.empty()) return {in.home + "/.local/share/guild", "the default"};
  return {"", "no home folder is known"};
}

}  // namespace guild::app
