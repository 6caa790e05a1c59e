#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "settings/PrintableText.h"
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

// Files that editors and people write, which the window reads: the runner
// reads them alike, key by key.
struct EditedFileCase {
    const char* what;
    const char* text;
    int bufferSize;
    bool clipper;
};

TEST_F(SettingsFileTest, FilesTheWindowReadsAreReadAlike) {
    const EditedFileCase cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF[Settings]\r\nBufferSize=1000\r\nClipper=0\r\n", 1000,
         false},
        {"comment after the section", "[Settings] ; mine\nBufferSize=1000\nClipper=0\n", 1000,
         false},
        {"a line that is no key", "[Settings]\nBufferSize 1000\nClipper=0\n", 192000, false},
        {"section without its bracket", "[Settings\nBufferSize=1000\n", 1000, true},
        {"binary bytes", "[Settings]\n\x01\x1B[2J\xFF\nClipper=0\n", 192000, false},
    };
    for (const EditedFileCase& c : cases) {
        Write(c.text);
        TRunSettings settings;
        Error.clear();
        ASSERT_TRUE(ReadSettingsFile(Path, settings, Error)) << c.what << ": " << Error;
        EXPECT_EQ(settings.BufferSize, c.bufferSize) << c.what;
        EXPECT_EQ(settings.Clipper, c.clipper) << c.what;
    }
}

// What cannot be a settings file is refused with one line, at once.
TEST_F(SettingsFileTest, OnlyAPlainFileOfSaneSizeIsRead) {
    const std::string folder = Path + ".d";
    const std::string pipe = Path + ".pipe";
    const std::string large = Path + ".large";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::ofstream(large) << "[Settings]\n" << std::string(2 * 1024 * 1024, ';');
    const std::pair<std::string, const char*> refused[] = {
        {Path + ".missing", "does not exist"}, {folder, "is not a plain file"},
        {"/dev/zero", "is not a plain file"},  {pipe, "is not a plain file"},
        {large, "is larger than 1024 KiB"},
    };
    for (const auto& [path, reason] : refused) {
        Error.clear();
        EXPECT_FALSE(ReadSettingsFile(path, Settings, Error)) << path;
        EXPECT_NE(Error.find(reason), std::string::npos) << Error;
        EXPECT_NE(Error.find(path), std::string::npos) << Error;
        EXPECT_EQ(Error.find('\n'), std::string::npos) << "one line";
    }
    rmdir(folder.c_str());
    std::remove(pipe.c_str());
    std::remove(large.c_str());
}

// A file that holds nothing the program reads would give every default in
// silence (RDS off, the first devices): it is refused with one line, as a bad
// value is. One key of any section the program reads makes it a settings file.
TEST_F(SettingsFileTest, AFileWithoutAnyKeyOfTheProgramIsRefused) {
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"blank lines", "\n\r\n  \n"},
        {"binary bytes", std::string("\x7F" "ELF\x02\x01\x01\0\0\xFF\n", 11)},
        {"another program's", "[Desktop Entry]\nName=Player\nExec=player\n"},
        {"unknown keys of a known section", "[Settings]\nVolume=3\n"},
        {"known keys outside their sections", "BufferSize=1000\n[Other]\nPI=C201\n"},
    };
    for (const auto& [what, text] : cases) {
        Write(text);
        Error.clear();
        EXPECT_FALSE(ReadSettingsFile(Path, Settings, Error)) << what;
        EXPECT_EQ(Error, "the settings file \"" + Path +
                             "\" holds no setting of this program (such as [Settings] "
                             "BufferSize=192000)")
            << what;
    }
    for (const char* text : {"[Settings]\nTop=\n", "[rds]\npi=C201\n",
                             "[Signal]\nPeakControl=1\n", "[Control]\nPort=0\n"}) {
        Write(text);
        EXPECT_TRUE(ReadSettingsFile(Path, Settings, Error)) << text << Error;
    }
}

TEST_F(SettingsFileTest, UnprintableBytesOfThePathAreQuoted) {
    const std::string path = "/tmp/quorvel-no-such\x1B[31m\n\xFF-\xC3\xA9t\xC3\xA9.ini";
    EXPECT_FALSE(ReadSettingsFile(path, Settings, Error));
    EXPECT_NE(Error.find("/tmp/quorvel-no-such\\x1B[31m\\x0A\\xFF-\xC3\xA9t\xC3\xA9.ini"),
              std::string::npos)
        << Error;
}

TEST(PrintableTextTest, OnlyPrintableUtf8StaysAsItIs) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain ~ text", "plain ~ text"},
        {"\t\r\n\x7F", "\\x09\\x0D\\x0A\\x7F"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5"},
        {"\xC2\x9Bm", "\\xC2\\x9Bm"},         // a C1 control (CSI)
        {"\xC3", "\\xC3"},                    // cut short
        {"\xC0\xAF", "\\xC0\\xAF"},           // overlong
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},  // a surrogate
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(PrintableText(text), expected);
    }
}

}  // namespace
}  // namespace quorvel
