#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "tools/run/RunSettings.h"

namespace quorvel {
namespace {

// The integer forms themselves are the profile reader's (tests/window).
class SettingsFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/quorvel-settings-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        Path = name;
    }
    void TearDown() override { std::remove(Path.c_str()); }
    void Write(const std::string& text) { std::ofstream(Path) << text; }

    std::string Path;
    TRunSettings Settings;
    std::string Error;
};

TEST_F(SettingsFileTest, TheWindowsKeysAreReadWithItsRules) {
    Write(
        "; the window's file\n"
        "[Other]\nBufferSize=1000\n"
        "[settings]\n"
        "top=0x10\nLeft=-20\n"
        "InputDevice=  \"quorvel_a_in\"  \n"
        "OutputDevice=Speakers (USB)\n"
        "BufferSize=100\n"
        "38kSignal=2500\n"
        "PreEmphasis=2\nPreEmpTime=0\nClipper=yes\nCutOff=0\nOutputPeak=0\n"
        "Unknown=1\n");
    ASSERT_TRUE(ReadSettingsFile(Path, Settings, Error)) << Error;
    EXPECT_EQ(Settings.Top, 16);
    EXPECT_EQ(Settings.Left, -20);
    EXPECT_EQ(Settings.InputDevice, "quorvel_a_in");
    EXPECT_EQ(Settings.OutputDevice, "Speakers (USB)");
    EXPECT_EQ(Settings.BufferSize, 768) << "limited to the slider's range";
    EXPECT_EQ(Settings.Level38k, 2000) << "limited to the slider's range";
    EXPECT_TRUE(Settings.PreEmphasis) << "any nonzero value is true";
    EXPECT_FALSE(Settings.PreEmphasis50us);
    EXPECT_TRUE(Settings.Clipper) << "not an integer: the default stays";
    EXPECT_FALSE(Settings.CutOff);
    EXPECT_FALSE(Settings.OutputPeak);
}

TEST_F(SettingsFileTest, MissingKeysKeepTheDefaults) {
    Write("[Settings]\nBufferSize=1000000\n38kSignal=-5\n");
    ASSERT_TRUE(ReadSettingsFile(Path, Settings, Error)) << Error;
    EXPECT_EQ(Settings.BufferSize, 768000);
    EXPECT_EQ(Settings.Level38k, 0);
    const TRunSettings defaults;
    EXPECT_EQ(Settings.Top, defaults.Top);
    EXPECT_EQ(Settings.InputDevice, "");
    EXPECT_TRUE(Settings.Clipper);
}

TEST_F(SettingsFileTest, ABrokenFileIsRefusedWithTheLineAtFault) {
    const std::pair<const char*, const char*> broken[] = {
        {"[Settings]\nBufferSize 1000\n", ":2: neither a section nor key=value"},
        {"[Settings\nTop=1\n", ":1: section name without ']'"},
    };
    for (const auto& [text, expected] : broken) {
        Write(text);
        Error.clear();
        EXPECT_FALSE(ReadSettingsFile(Path, Settings, Error)) << text;
        EXPECT_NE(Error.find(expected), std::string::npos) << Error;
        EXPECT_EQ(Error.find('\n'), std::string::npos) << "one line";
    }
    EXPECT_FALSE(ReadSettingsFile(Path + ".missing", Settings, Error));
    EXPECT_NE(Error.find("cannot read"), std::string::npos) << Error;
}

}  // namespace
}  // namespace quorvel
