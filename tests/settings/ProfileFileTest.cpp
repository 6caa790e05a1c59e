#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>

#include "settings/ProfileFile.h"
#include "tests/settings/FolderWithoutWriteRights.h"
#include "tests/settings/SettingsFileFixture.h"
#include "tests/support/UmaskCalls.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class ProfileFileTest : public TSettingsFileFixture {
  protected:
    std::size_t FilesInFolder() const {
        return std::size_t(
            std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
    }
};

struct IntegerCase {
    const char* text;
    std::optional<int32_t> value;
};

// Readable test names.
void PrintTo(const IntegerCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class ParseProfileIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(ParseProfileIntegerTest, ReadsTheProfileForms) {
    EXPECT_EQ(ParseProfileInteger(GetParam().text), GetParam().value) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ParseProfileIntegerTest,
    ::testing::Values(IntegerCase{"0", 0}, IntegerCase{"192000", 192000}, IntegerCase{"-5", -5},
                      IntegerCase{"+7", 7}, IntegerCase{"   42", 42}, IntegerCase{"\t-3", -3},
                      IntegerCase{"0x10", 16}, IntegerCase{"0X1f", 31}, IntegerCase{"$10", 16},
                      IntegerCase{"x10", 16}, IntegerCase{"X10", 16}, IntegerCase{"-$10", -16},
                      IntegerCase{"$FFFFFFFF", -1}, IntegerCase{"0x7FFFFFFF", 2147483647},
                      IntegerCase{"2147483647", 2147483647}, IntegerCase{"-2147483648", INT32_MIN},
                      IntegerCase{"2147483648", std::nullopt},
                      IntegerCase{"-2147483649", std::nullopt},
                      IntegerCase{"$100000000", std::nullopt},
                      IntegerCase{"99999999999999999999", std::nullopt},
                      IntegerCase{"", std::nullopt}, IntegerCase{"   ", std::nullopt},
                      IntegerCase{"-", std::nullopt}, IntegerCase{"0x", std::nullopt},
                      IntegerCase{"$", std::nullopt}, IntegerCase{"yes", std::nullopt},
                      IntegerCase{"12abc", std::nullopt}, IntegerCase{"1 2", std::nullopt},
                      IntegerCase{"1.5", std::nullopt}, IntegerCase{"0xG", std::nullopt},
                      IntegerCase{"--1", std::nullopt}, IntegerCase{"AB", std::nullopt}));

TEST_F(ProfileFileTest, MissingFileSectionOrKeyGivesTheDefault) {
    TProfileFile ini(path_);
    EXPECT_EQ(ini.ReadInteger("Settings", "Top", 100), 100);
    Write("[Other]\nTop=5\n");
    EXPECT_EQ(ini.ReadInteger("Settings", "Top", 100), 100);
    Write("[Settings]\nLeft=5\n");
    EXPECT_EQ(ini.ReadInteger("Settings", "Top", 100), 100);
    EXPECT_EQ(ini.ReadString("Settings", "InputDevice", "none"), "none");
}

TEST_F(ProfileFileTest, NamesMatchWithoutRegardToCaseAndTheFirstMatchWins) {
    Write("[other]\ntop=1\n[SETTINGS]\n  tOp = 7 \nTop=8\n[settings]\nTop=9\n");
    EXPECT_EQ(TProfileFile(path_).ReadInteger("Settings", "Top", 100), 7);
}

TEST_F(ProfileFileTest, TextLosesSurroundingBlanksAndOnePairOfQuotes) {
    Write(
        "[Settings]\nA=  Line in  \nB=\"  quoted  \"\nC='single'\nD=\"unpaired\nE=\"\"x\"\"\n"
        "F=\r\n");
    TProfileFile ini(path_);
    EXPECT_EQ(ini.ReadString("Settings", "A", "?"), "Line in");
    EXPECT_EQ(ini.ReadString("Settings", "B", "?"), "  quoted  ");
    EXPECT_EQ(ini.ReadString("Settings", "C", "?"), "single");
    EXPECT_EQ(ini.ReadString("Settings", "D", "?"), "\"unpaired");
    EXPECT_EQ(ini.ReadString("Settings", "E", "?"), "\"x\"");
    EXPECT_EQ(ini.ReadString("Settings", "F", "?"), "");
}

TEST_F(ProfileFileTest, TextIsCutAt2047Characters) {
    Write("[Settings]\nName=" + std::string(3000, 'n') + "\n");
    EXPECT_EQ(TProfileFile(path_).ReadString("Settings", "Name", "").size(), 2047u);
}

TEST_F(ProfileFileTest, BooleansAreIntegersAndOtherTextKeepsTheDefault) {
    Write("[Settings]\nTwo=2\nZero=0\nYes=yes\nHex=0x0\nEmpty=\n");
    TProfileFile ini(path_);
    EXPECT_TRUE(ini.ReadBool("Settings", "Two", false));
    EXPECT_FALSE(ini.ReadBool("Settings", "Zero", true));
    EXPECT_TRUE(ini.ReadBool("Settings", "Yes", true));
    EXPECT_FALSE(ini.ReadBool("Settings", "Yes", false));
    EXPECT_FALSE(ini.ReadBool("Settings", "Hex", true));
    EXPECT_TRUE(ini.ReadBool("Settings", "Empty", true));
}

TEST_F(ProfileFileTest, WritingCreatesFileAndSectionInOrder) {
    TProfileFile ini(path_);
    ASSERT_TRUE(ini.WriteInteger("Settings", "Top", 100));
    ASSERT_TRUE(ini.WriteInteger("Settings", "Left", -20));
    ASSERT_TRUE(ini.WriteBool("Settings", "Clipper", true));
    ASSERT_TRUE(ini.WriteString("Settings", "InputDevice", "Line in"));
    EXPECT_EQ(Content(), "[Settings]\nTop=100\nLeft=-20\nClipper=1\nInputDevice=Line in\n");
    EXPECT_EQ(FilesInFolder(), 1u) << "no temporary file may stay behind";
}

TEST_F(ProfileFileTest, WritingOneKeyLeavesEveryOtherLineAsItWas) {
    const std::string before =
        "; kept comment\r\n[Other]\r\nTop=1\r\n\r\n[settings]\r\n  TOP = 5 \r\nx=y\r\n\r\n"
        "[Last]\r\nKey = Value";
    Write(before);
    TProfileFile ini(path_);
    ASSERT_TRUE(ini.WriteInteger("Settings", "Top", 16));
    ASSERT_TRUE(ini.WriteInteger("Settings", "Left", 3));
    ASSERT_TRUE(ini.WriteString("Last", "New", "v"));
    ASSERT_TRUE(ini.WriteString("Added", "K", "1"));
    EXPECT_EQ(Content(),
              "; kept comment\r\n[Other]\r\nTop=1\r\n\r\n[settings]\r\nTOP=16\r\nx=y\r\nLeft=3\r\n"
              "\r\n[Last]\r\nKey = Value\r\nNew=v\r\n[Added]\r\nK=1\r\n");
}

TEST_F(ProfileFileTest, WrittenValuesReadBack) {
    TProfileFile ini(path_);
    ASSERT_TRUE(ini.WriteInteger("Settings", "Min", INT32_MIN));
    ASSERT_TRUE(ini.WriteString("Settings", "Name", "Speakers (USB)"));
    ASSERT_TRUE(ini.WriteString("Settings", "Break", "one\ntwo"));
    ASSERT_TRUE(ini.WriteString("Settings", "Return", "one\rtwo"));
    EXPECT_EQ(ini.ReadInteger("Settings", "Min", 0), INT32_MIN);
    EXPECT_EQ(ini.ReadString("Settings", "Name", ""), "Speakers (USB)");
    EXPECT_EQ(ini.ReadString("Settings", "Break", ""), "one") << "a value stays on its line";
    EXPECT_EQ(ini.ReadString("Settings", "Return", ""), "one\rtwo") << "a bare CR is no line end";
}

TEST_F(ProfileFileTest, ARecordReachesTheFileOnlyWhenSaved) {
    const std::string before = "\xEF\xBB\xBF[Other]\r\nKeep=1\r\n[Settings]\r\nTop=5\r\n";
    Write(before);
    TProfileFile ini(path_);
    ASSERT_TRUE(ini.BeginRecord());
    ASSERT_TRUE(ini.WriteInteger("Settings", "Top", 16));
    ASSERT_TRUE(ini.WriteString("Added", "K", "1"));
    EXPECT_EQ(ini.ReadInteger("Settings", "Top", 0), 16) << "a record reads what it holds";
    EXPECT_EQ(Content(), before);
    ASSERT_TRUE(ini.SaveRecord());
    EXPECT_EQ(Content(),
              "\xEF\xBB\xBF[Other]\r\nKeep=1\r\n[Settings]\r\nTop=16\r\n[Added]\r\nK=1\r\n");
    EXPECT_EQ(FilesInFolder(), 1u);
    EXPECT_FALSE(ini.SaveRecord()) << "a saved record is over";
    ASSERT_TRUE(ini.WriteInteger("Settings", "Top", 2));
    EXPECT_NE(Content().find("Top=2"), std::string::npos) << "writes go to the file again";
}

TEST_F(ProfileFileTest, AFileThatCannotBeReadStartsNoRecord) {
    fs::create_directory(path_);
    TProfileFile ini(path_);
    EXPECT_FALSE(ini.BeginRecord());
    EXPECT_FALSE(ini.SaveRecord());
}

TEST_F(ProfileFileTest, FailedWriteReportsAndLeavesNothingBehind) {
    // Running as root, a read-only folder would not stop the write: make the
    // settings file's folder a regular file instead.
    const std::string blocker = folder_ + "/not-a-folder";
    std::ofstream(blocker) << "x";
    TProfileFile ini(blocker + "/Quorvel.ini");
    EXPECT_FALSE(ini.WriteInteger("Settings", "Top", 1));
    EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(ProfileFileTest, RewriteKeepsTheFileMode) {
    Write("[Settings]\nTop=1\n");
    ::chmod(path_.c_str(), 0640);
    ASSERT_TRUE(TProfileFile(path_).WriteInteger("Settings", "Top", 2));
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// A new file gets the mode open() gives any new file; the mask itself is
// never changed on the way, as other threads may be creating files.
TEST_F(ProfileFileTest, ANewFileGetsTheUsualModeWithoutTouchingTheMask) {
    const mode_t mask = ::umask(027);
    const int callsBefore = test::UmaskCalls();
    const bool written = TProfileFile(path_).WriteInteger("Settings", "Top", 2);
    const int calls = test::UmaskCalls() - callsBefore;
    ::umask(mask);
    ASSERT_TRUE(written);
    EXPECT_EQ(calls, 0);
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(ProfileFileTest, AByteOrderMarkIsKeptAndItsSectionFound) {
    const std::string mark = "\xEF\xBB\xBF";
    Write(mark + "[Settings]\r\nTop=5\r\n");
    TProfileFile ini(path_);
    EXPECT_EQ(ini.ReadInteger("Settings", "Top", 0), 5);
    ASSERT_TRUE(ini.WriteInteger("Settings", "Top", 16));
    ASSERT_TRUE(ini.WriteInteger("settings", "Left", 3));
    EXPECT_EQ(Content(), mark + "[Settings]\r\nTop=16\r\nLeft=3\r\n");
    EXPECT_EQ(ini.ReadInteger("Settings", "Left", 0), 3);
}

TEST_F(ProfileFileTest, AFolderThatTakesNoNewFileIsSavedInPlace) {
    Write("[Settings]\nTop=1\n; the rest of a longer file\n");
    {
        TFolderWithoutWriteRights closed(folder_);
        const std::string probe = folder_ + "/probe";
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.c_str());
            FAIL() << "the folder must refuse new files for this test";
        }
        TProfileFile ini(path_);
        ASSERT_TRUE(ini.WriteString("Settings", "Top", "2"));
        ASSERT_TRUE(ini.WriteString("Settings", "Left", "1234567890"));
    }
    EXPECT_EQ(Content(), "[Settings]\nTop=2\n; the rest of a longer file\nLeft=1234567890\n");
    EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(ProfileFileTest, AWritableFolderGetsTheFileReplacedNotRewritten) {
    // A save that a crash can cut short must never touch the old file: a second
    // name for the old file still shows the old content afterwards. A name at
    // the file system's limit leaves no room for a suffix, and is no exception.
    for (const std::string& name : {std::string("Quorvel.ini"), std::string(251, 'q') + ".ini"}) {
        path_ = folder_ + "/" + name;
        Write("[Settings]\nTop=1\n");
        const std::string oldName = folder_ + "/old";
        ASSERT_EQ(::link(path_.c_str(), oldName.c_str()), 0);
        ASSERT_TRUE(TProfileFile(path_).WriteInteger("Settings", "Top", 2));
        std::ifstream old(oldName, std::ios::binary);
        std::ostringstream oldContent;
        oldContent << old.rdbuf();
        EXPECT_EQ(oldContent.str(), "[Settings]\nTop=1\n") << name.size() << "-byte name";
        EXPECT_EQ(Content(), "[Settings]\nTop=2\n");
        EXPECT_EQ(FilesInFolder(), 2u) << "no temporary file may stay behind";
        fs::remove(oldName);
        fs::remove(path_);
    }
}

struct LinkCase {
    const char* what;
    const char* link;    // where the settings path points, relative to the link's folder
    const char* target;  // the file that holds the settings, under the test folder
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.what;
}

class ProfileLinkTest : public ProfileFileTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(ProfileLinkTest, ASaveGoesThroughTheLinkToItsTarget) {
    const LinkCase& c = GetParam();
    fs::create_directories(folder_ + "/shared");
    const std::string target = folder_ + "/" + c.target;
    std::string pointsTo = c.link;
    if (pointsTo == "ABSOLUTE") {
        pointsTo = target;
    }
    if (std::string(c.what) == "chain") {
        fs::create_symlink(target, folder_ + "/shared/middle.ini");
    }
    std::ofstream(target) << "[Settings]\nTop=1\n";
    fs::create_symlink(pointsTo, path_);

    TProfileFile ini(path_);
    ASSERT_TRUE(ini.WriteInteger("Settings", "Top", 2));
    ASSERT_TRUE(ini.WriteInteger("Settings", "Left", 3));

    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path_)));
    EXPECT_EQ(fs::read_symlink(path_).string(), pointsTo);
    std::ifstream in(target);
    std::ostringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "[Settings]\nTop=2\nLeft=3\n");
    EXPECT_EQ(ini.ReadInteger("Settings", "Left", 0), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Links, ProfileLinkTest,
    ::testing::Values(LinkCase{"beside", "real.ini", "real.ini"},
                      LinkCase{"absolute", "ABSOLUTE", "shared/real.ini"},
                      LinkCase{"other folder", "shared/real.ini", "shared/real.ini"},
                      LinkCase{"chain", "shared/middle.ini", "shared/real.ini"}));

TEST_F(ProfileFileTest, ALinkThatLeadsNowhereGetsItsFileMade) {
    fs::create_symlink("made.ini", path_);
    ASSERT_TRUE(TProfileFile(path_).WriteInteger("Settings", "Top", 2));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path_)));
    EXPECT_EQ(Content(), "[Settings]\nTop=2\n");
}

struct NotAFileCase {
    const char* what;
    std::function<std::string(const std::string& folder)> make;  // the path to read
    TProfileFileState state;
};

void PrintTo(const NotAFileCase& c, std::ostream* os) {
    *os << c.what;
}

class ProfileNotAFileTest : public ProfileFileTest,
                            public ::testing::WithParamInterface<NotAFileCase> {};

TEST_P(ProfileNotAFileTest, OnlyAPlainFileOfSaneSizeIsReadOrWritten) {
    const NotAFileCase& c = GetParam();
    const std::string path = c.make(folder_);
    TProfileFile ini(path);
    EXPECT_EQ(ini.State(), c.state);
    EXPECT_EQ(ini.ReadInteger("Settings", "Top", 77), 77);
    EXPECT_FALSE(ini.WriteInteger("Settings", "Top", 1));
    EXPECT_EQ(ini.State(), c.state) << "left as it was";
}

INSTANTIATE_TEST_SUITE_P(
    Files, ProfileNotAFileTest,
    ::testing::Values(NotAFileCase{"folder",
                                   [](const std::string& folder) {
                                       fs::create_directory(folder + "/Quorvel.ini");
                                       return folder + "/Quorvel.ini";
                                   },
                                   TProfileFileState::NotAPlainFile},
                      NotAFileCase{"endless device",
                                   [](const std::string&) { return std::string("/dev/zero"); },
                                   TProfileFileState::NotAPlainFile},
                      NotAFileCase{"named pipe",
                                   [](const std::string& folder) {
                                       ::mkfifo((folder + "/Quorvel.ini").c_str(), 0600);
                                       return folder + "/Quorvel.ini";
                                   },
                                   TProfileFileState::NotAPlainFile},
                      NotAFileCase{"over the size limit",
                                   [](const std::string& folder) {
                                       std::ofstream(folder + "/Quorvel.ini")
                                           << "[Settings]\nTop=1\n"
                                           << std::string(kProfileFileMaxBytes, ';');
                                       return folder + "/Quorvel.ini";
                                   },
                                   TProfileFileState::TooLarge}));

TEST_F(ProfileFileTest, AFileAtTheSizeLimitIsRead) {
    const std::string head = "[Settings]\nTop=1\n";
    Write(head + std::string(kProfileFileMaxBytes - head.size(), ';'));
    TProfileFile ini(path_);
    EXPECT_EQ(ini.State(), TProfileFileState::Readable);
    EXPECT_EQ(ini.ReadInteger("Settings", "Top", 0), 1);
}

}  // namespace
}  // namespace quorvel
