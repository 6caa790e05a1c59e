#include <gtest/gtest.h>

#include "settings/SettingsPath.h"

namespace quorvel {
namespace {

TEST(SettingsPathTest, ReplacesOnlyTheFileNamesExtension) {
    EXPECT_EQ(IniPathBesideProgram("/usr/bin/Quorvel"), "/usr/bin/Quorvel.ini");
    EXPECT_EQ(IniPathBesideProgram("/opt/q.app/Quorvel"), "/opt/q.app/Quorvel.ini");
    EXPECT_EQ(IniPathBesideProgram("/opt/q/Quorvel.exe"), "/opt/q/Quorvel.ini");
    EXPECT_EQ(IniPathBesideProgram("/opt/q/Quorvel.tar.gz"), "/opt/q/Quorvel.tar.ini");
    EXPECT_EQ(IniPathBesideProgram("Quorvel"), "Quorvel.ini");
}

TEST(SettingsPathTest, ConfigFolderFollowsXdgThenHome) {
    EXPECT_EQ(IniPathInConfigFolder("/x/cfg", "/home/u"), "/x/cfg/Quorvel/Quorvel.ini");
    EXPECT_EQ(IniPathInConfigFolder("", "/home/u"), "/home/u/.config/Quorvel/Quorvel.ini");
}

TEST(SettingsPathTest, UnwritableProgramFolderFallsBackToTheConfigFolder) {
    // Running as root every existing folder is writable; a program "inside" a
    // regular file stands for a folder that is not the user's.
    ::setenv("XDG_CONFIG_HOME", "/tmp/quorvel-xdg-test", 1);
    EXPECT_EQ(ChooseSettingsPath("/etc/hostname/Quorvel"),
              "/tmp/quorvel-xdg-test/Quorvel/Quorvel.ini");
    EXPECT_EQ(ChooseSettingsPath("/tmp/Quorvel"), "/tmp/Quorvel.ini");
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace quorvel
