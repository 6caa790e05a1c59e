#pragma once
// Where the settings file lives. The program's own settings file is the
// program's path with the extension ".ini" beside the program. Installed
// system-wide, that folder is not the user's to write, so the file then lives in
// the user's configuration folder instead.

#include <string>

namespace quorvel {

// The program's path with its extension (from the last "." of the file name
// on; a "." in a folder name does not count) replaced by ".ini", or ".ini"
// appended when the name has none.
std::string IniPathBesideProgram(const std::string& programPath);

// "Quorvel.ini" in $XDG_CONFIG_HOME/Quorvel, or in ~/.config/Quorvel when
// XDG_CONFIG_HOME is unset or empty. configHome and home are the two variables'
// values ("" when unset).
std::string IniPathInConfigFolder(const std::string& configHome, const std::string& home);

// The file beside the program when it exists or its folder can be written;
// otherwise the one in the configuration folder (from the process environment).
std::string ChooseSettingsPath(const std::string& programPath);

}  // namespace quorvel
