/*
 * Derives the settings path from the program's path as text and asks the disk only whether the
 * file exists or its folder is writable.
 */
#include "settings/SettingsPath.h"

#include <unistd.h>

#include <cstdlib>

namespace quorvel {

std::string IniPathBesideProgram(const std::string& programPath) {
    std::size_t slash = programPath.rfind('/');
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = programPath.rfind('.');
    // A dot before nameStart belongs to a folder: "/opt/app.d/run" gives "/opt/app.d/run.ini".
    if (dot == std::string::npos || dot < nameStart) {
        return programPath + ".ini";
    }
    return programPath.substr(0, dot) + ".ini";
}

std::string IniPathInConfigFolder(const std::string& configHome, const std::string& home) {
    std::string base = configHome.empty() ? home + "/.config" : configHome;
    return base + "/Quorvel/Quorvel.ini";
}

std::string ChooseSettingsPath(const std::string& programPath) {
    std::string beside = IniPathBesideProgram(programPath);
    std::size_t slash = beside.rfind('/');
    // The slash stays in the folder, so "/run.ini" yields "/" rather than an empty path.
    std::string folder = slash == std::string::npos ? "." : beside.substr(0, slash + 1);
    if (::access(beside.c_str(), F_OK) == 0 || ::access(folder.c_str(), W_OK) == 0) {
        return beside;
    }
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    return IniPathInConfigFolder(configHome ? configHome : "", home ? home : "");
}

}  // namespace quorvel
