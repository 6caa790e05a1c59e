/*
 * Checks ParseProfileInteger against a table of texts, and TProfileFile against real files on
 * disk. Each fixture test gets a temporary folder of its own, removed afterwards, and starts with
 * no settings file in it. Reading tests put raw bytes there with Write and ask TProfileFile for
 * values; writing tests go the other way and compare the bytes, the folder's entry count or the
 * file mode.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "window/ProfileFile.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class ProfileFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer of its
        // own. Only the folder is created; path_ is just a name until a test writes to it.
        std::string pattern = (fs::temp_directory_path() / "quorvel-ini-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        path_ = folder_ + "/Quorvel.ini";
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Replaces the whole file. Binary mode keeps \r\n as given, and the temporary stream closes at
    // the end of the statement, so the bytes are in the file before the next read.
    void Write(const std::string& content) { std::ofstream(path_, std::ios::binary) << content; }
    std::string Content() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Counts every entry, whatever its name, so a leftover temporary file shows up without the
    // test knowing what it is called.
    std::size_t FilesInFolder() const {
        return std::size_t(
            std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
    }

    std::string folder_;
    std::string path_;
};

struct IntegerCase {
    const char* text;
    // nullopt means the whole text is refused; there is no partial result, so "12abc" does not
    // give 12.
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

// Hexadecimal may use all 32 bits and wraps into the sign: $FFFFFFFF is -1, while $100000000 needs
// a 33rd bit and is refused. Decimal must fit the signed range, so 2147483648 is refused although
// the same bits are valid in hexadecimal. "AB" has no prefix and is therefore no number.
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
    // The object is made before the file exists and stays in use while the file is replaced twice,
    // so the three cases run in turn: no file, no section, no key.
    TProfileFile ini(path_);
    EXPECT_EQ(ini.ReadInteger("Settings", "Top", 100), 100);
    Write("[Other]\nTop=5\n");
    EXPECT_EQ(ini.ReadInteger("Settings", "Top", 100), 100);
    Write("[Settings]\nLeft=5\n");
    EXPECT_EQ(ini.ReadInteger("Settings", "Top", 100), 100);
    EXPECT_EQ(ini.ReadString("Settings", "InputDevice", "none"), "none");
}

TEST_F(ProfileFileTest, NamesMatchWithoutRegardToCaseAndTheFirstMatchWins) {
    // The 1 belongs to another section. Of the three candidates left, 7 comes first; 8 repeats the
    // key and 9 sits in a repeated section.
    Write("[other]\ntop=1\n[SETTINGS]\n  tOp = 7 \nTop=8\n[settings]\nTop=9\n");
    EXPECT_EQ(TProfileFile(path_).ReadInteger("Settings", "Top", 100), 7);
}

TEST_F(ProfileFileTest, TextLosesSurroundingBlanksAndOnePairOfQuotes) {
    // E has two pairs of quotes and loses only the outer one. F ends in \r\n and must give an
    // empty text: the \r is not part of the value, and a key that is present but empty does not
    // fall back to "?".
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
    // Each default is the opposite of the expected value where the file must decide. "Yes" is read
    // with both defaults, which shows that the result follows the default and not the text.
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
    // Mixes what a rewrite could disturb: a comment, \r\n line ends, a key of the same name in
    // another section, blanks around a key, and a last line without a line end.
    const std::string before =
        "; kept comment\r\n[Other]\r\nTop=1\r\n\r\n[settings]\r\n  TOP = 5 \r\nx=y\r\n\r\n"
        "[Last]\r\nKey = Value";
    Write(before);
    TProfileFile ini(path_);
    ASSERT_TRUE(ini.WriteInteger("Settings", "Top", 16));
    ASSERT_TRUE(ini.WriteInteger("Settings", "Left", 3));
    ASSERT_TRUE(ini.WriteString("Last", "New", "v"));
    ASSERT_TRUE(ini.WriteString("Added", "K", "1"));
    // Top is replaced in place, keeping the file's spelling TOP but losing the blanks. Left goes
    // after x=y, before the blank line that closes the section. The unfinished last line gets its
    // line end before New follows, and the added lines use \r\n like the rest.
    EXPECT_EQ(Content(),
              "; kept comment\r\n[Other]\r\nTop=1\r\n\r\n[settings]\r\nTOP=16\r\nx=y\r\nLeft=3\r\n"
              "\r\n[Last]\r\nKey = Value\r\nNew=v\r\n[Added]\r\nK=1\r\n");
}

TEST_F(ProfileFileTest, WrittenValuesReadBack) {
    TProfileFile ini(path_);
    ASSERT_TRUE(ini.WriteInteger("Settings", "Min", INT32_MIN));
    ASSERT_TRUE(ini.WriteString("Settings", "Name", "Speakers (USB)"));
    // Written raw, "two" would become a line of its own in the file; the read below expects only
    // the part before the break.
    ASSERT_TRUE(ini.WriteString("Settings", "Break", "one\ntwo"));
    EXPECT_EQ(ini.ReadInteger("Settings", "Min", 0), INT32_MIN);
    EXPECT_EQ(ini.ReadString("Settings", "Name", ""), "Speakers (USB)");
    EXPECT_EQ(ini.ReadString("Settings", "Break", ""), "one") << "a value stays on its line";
}

TEST_F(ProfileFileTest, FailedWriteReportsAndLeavesNothingBehind) {
    // Running as root, a read-only folder would not stop the write: make the
    // settings file's folder a regular file instead.
    const std::string blocker = folder_ + "/not-a-folder";
    std::ofstream(blocker) << "x";
    TProfileFile ini(blocker + "/Quorvel.ini");
    EXPECT_FALSE(ini.WriteInteger("Settings", "Top", 1));
    // The one entry is the blocker file itself.
    EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(ProfileFileTest, RewriteKeepsTheFileMode) {
    Write("[Settings]\nTop=1\n");
    ::chmod(path_.c_str(), 0640);
    // The new value has to be written for the mode check to mean anything; an untouched file would
    // keep 0640 anyway.
    ASSERT_TRUE(TProfileFile(path_).WriteInteger("Settings", "Top", 2));
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    // st_mode also carries the file type, so the mask leaves only the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

}  // namespace
}  // namespace quorvel
