// Which folder the roster's files live in. --data or GUILD_DATA name it; without either, the
// folder the program is started in when it already holds a roster (the old program's files
// copied there, or a roster made there before), else "guild" under the user's data folder
// ($XDG_DATA_HOME when it is an absolute path, else ~/.local/share), so that a roster
// started from anywhere is always the same one.
#pragma once

#include <string>

namespace guild::app {

// The data folder and how it was chosen (for --help).
struct DataFolder {
  std::string path;    // empty: the current folder
  std::string reason;  // how it was chosen, in words for --help
};

// What the environment offers, read once so that the choice can be tested.
struct DataFolderInputs {
  std::string given;  // --data, else GUILD_DATA
  std::string xdg_data_home;
  std::string home;          // $HOME, else the home of the user's account
  bool roster_here = false;  // the current folder holds a member or organization file
};

DataFolderInputs data_folder_inputs(const std::string& given);
DataFolder choose_data_folder(const DataFolderInputs& in);

// True when the folder holds a member or organization file (GUILD.DAT or ORGANZTN.DAT, in
// any letter case, as files copied from DOS often are).
bool holds_roster(const std::string& folder);

}  // namespace guild::app
