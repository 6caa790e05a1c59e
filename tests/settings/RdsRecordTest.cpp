// The "RDS" and "Signal" sections of the settings file, on real files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>

#include "settings/RdsRecord.h"
#include "tests/settings/SettingsFileFixture.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Adds nothing to the fixture but a suite name of its own and a common base for the parameterized
// suites below. Each test starts with path_ naming a file that does not exist until Write or a
// record writer creates it.
class RdsRecordTest : public TSettingsFileFixture {
};

// Builds an expected value as the default settings plus the fields a case names, so a field left
// out is checked against its default. The callers' lambdas join their assignments with commas,
// which makes each group a single statement.
TRdsSettings With(std::function<void(TRdsSettings&)> change) {
    TRdsSettings settings;
    change(settings);
    return settings;
}

// The pointers are not owned: they refer to string literals or to the two long strings at
// namespace scope below, which outlive the test run. A null file means that no file is written at
// all, which differs from an empty one.
struct ReadCase {
    const char* what;
    const char* file;
    TRdsSettings expected;
    const char* problem;  // "" for none; otherwise a part the line must hold
};

// Readable test names.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.what;
}

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class RdsRecordReadTest : public RdsRecordTest, public ::testing::WithParamInterface<ReadCase> {};

// A stray line of hundreds of characters as RT: the problem quotes only its
// start, with the count.
const std::string kLongRtFile = "[RDS]\nPI=1\nRT=" + std::string(849, 'r') + "\xC3\xA9\n";
// The count is in characters, not bytes: 849 times 'r' plus one two-byte UTF-8 letter make 850
// characters in 851 bytes. The quotation stops after 64 of them.
const std::string kLongRtProblem =
    "[RDS] RT: \"" + std::string(64, 'r') + "...\" has 850 characters; a RadioText has at most 64";

// Compares the whole settings record, so a bad value must leave the other fields as the case
// expects them, and then checks the problem text.
TEST_P(RdsRecordReadTest, SettingsAndProblemFromTheFile) {
    const ReadCase& c = GetParam();
    if (c.file)
        Write(c.file);
    // Starts non-empty so that a clean read has to clear the text; a reader that only ever
    // appended would fail the cases without a problem.
    std::string problem = "left from before";
    TRdsSettings read = ReadRdsRecord(TProfileFile(path_), TRdsSettings{}, problem);
    EXPECT_EQ(read, c.expected);
    // An empty expectation needs its own branch, because find("") succeeds at position 0 in
    // whatever text it searches and would hide an unexpected problem.
    if (*c.problem == '\0') {
        EXPECT_EQ(problem, "");
    } else {
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        EXPECT_EQ(problem.find('\n'), std::string::npos) << "one line";
    }
}

// Rows that read cleanly come with rows that break one rule at a time. The PI is hexadecimal with
// or without 0x, PTY=31 passes while 32 fails, and a level is kept in tenths, so 4.5 becomes 45
// while 4.25 is refused. TA=2 counts as on, but a word does not. A missing or bad PI leaves RDS
// off even with Enabled=1, whereas a bad Enabled beside a good PI leaves it on. With two bad
// values the messages are joined by "; ".
INSTANTIATE_TEST_SUITE_P(
    Files, RdsRecordReadTest,
    ::testing::Values(
        ReadCase{"no file", nullptr, TRdsSettings{}, ""},
        ReadCase{"only the window's section", "[Settings]\nTop=5\n", TRdsSettings{}, ""},
        ReadCase{"a PI alone turns RDS on", "[RDS]\nPI=C201\n",
                 With([](auto& s) { s.On = true, s.Pi = 0xC201; }), ""},
        ReadCase{"every key", "[rds]\nenabled=1\nPI=0x1a\nPS=\"  RADIO \"\nRT=Now: Song\n"
                              "RTFile=/tmp/now playing.txt\nPTY=31\nTP=1\nTA=2\nCT=1\nLevel=4.5\n",
                 With([](auto& s) {
                     // The quotes in the file protect the outer blanks of the PS: two blanks, five
                     // letters and one blank make exactly the 8 characters allowed.
                     s.On = true, s.Pi = 0x1A, s.Ps = "  RADIO ", s.Rt = "Now: Song";
                     s.RtFile = "/tmp/now playing.txt", s.Pty = 31, s.Tp = s.Ta = s.Ct = true;
                     s.LevelTenths = 45;
                 }),
                 ""},
        ReadCase{"switched off keeps the PI", "[RDS]\nEnabled=0\nPI=C201\nLevel=0\n",
                 With([](auto& s) { s.Pi = 0xC201, s.LevelTenths = 0; }), ""},
        ReadCase{"blank values count as missing", "[RDS]\nPI=\nPTY=\nLevel=\nTP=\n",
                 TRdsSettings{}, ""},
        ReadCase{"a bad PI leaves RDS off", "[RDS]\nPI=C2013\nPS=Radio\n",
                 With([](auto& s) { s.Ps = "Radio"; }), "[RDS] PI: 'C2013' is no PI code"},
        ReadCase{"enabled without a PI", "[RDS]\nEnabled=1\nPS=Radio\n",
                 With([](auto& s) { s.Ps = "Radio"; }), "[RDS] PI: missing"},
        ReadCase{"PTY out of range", "[RDS]\nPI=1\nPTY=32\n",
                 With([](auto& s) { s.On = true, s.Pi = 1; }), "[RDS] PTY: '32'"},
        ReadCase{"level too high", "[RDS]\nPI=1\nLevel=10.5\n",
                 With([](auto& s) { s.On = true, s.Pi = 1; }), "[RDS] Level: '10.5'"},
        ReadCase{"level too fine", "[RDS]\nPI=1\nLevel=4.25\n",
                 With([](auto& s) { s.On = true, s.Pi = 1; }), "0 to 10 %"},
        ReadCase{"a switch in words", "[RDS]\nPI=1\nTA=yes\n",
                 With([](auto& s) { s.On = true, s.Pi = 1; }), "[RDS] TA: 'yes' is no switch"},
        ReadCase{"a name longer than RDS carries keeps the default",
                 "[RDS]\nPI=1\nPS=Radio Nord\nRT=Hello\n",
                 With([](auto& s) { s.On = true, s.Pi = 1, s.Rt = "Hello"; }),
                 "[RDS] PS: \"Radio Nord\" has 10 characters; a programme service name (PS) has "
                 "at most 8"},
        ReadCase{"a RadioText of 850 characters is quoted by its start", kLongRtFile.c_str(),
                 With([](auto& s) { s.On = true, s.Pi = 1; }), kLongRtProblem.c_str()},
        ReadCase{"two problems on one line", "[RDS]\nPI=1\nPTY=x\nEnabled=on\n",
                 With([](auto& s) { s.On = true, s.Pi = 1; }), "; [RDS] Enabled:"}));

// Runs the reader with defaults that differ from a fresh record, to tell a key that is absent from
// one that is present but wrong. Only the absent one takes the default's value without a problem.
TEST_F(RdsRecordTest, DefaultsFillWhatTheFileLacks) {
    TRdsSettings defaults = With([](auto& s) { s.On = true, s.Pi = 0xBEEF, s.Pty = 10; });
    Write("[RDS]\nPS=Radio\n");
    std::string problem;
    TRdsSettings read = ReadRdsRecord(TProfileFile(path_), defaults, problem);
    EXPECT_TRUE(read.On) << "the defaults' PI stands when the file names none";
    EXPECT_EQ(read.Pi, 0xBEEF);
    EXPECT_EQ(read.Pty, 10);
    EXPECT_EQ(read.Ps, "Radio");
    // Write truncates the file, so the PS line from the first half is gone and the bad PI is the
    // section's only key.
    Write("[RDS]\nPI=zz\n");
    read = ReadRdsRecord(TProfileFile(path_), defaults, problem);
    EXPECT_FALSE(read.On) << "a PI the file gets wrong is not replaced by another one";
    EXPECT_NE(problem, "");
}

// Round trip first, then the exact text on disk. The PI is padded to four hex digits, a PS with a
// leading blank gets quotes, and 100 tenths become "10". An RT that itself starts and ends with
// quotes gets a second pair, so that removing one pair on reading gives back the original. The
// blank inside the RTFile path needs no quotes.
TEST_F(RdsRecordTest, EverythingWrittenReadsBack) {
    const TRdsSettings written = With([](auto& s) {
        s.On = true, s.Pi = 0x00AF, s.Ps = " Quorvel", s.Rt = "\"quoted\"", s.RtFile = "/a b/c";
        s.Pty = 5, s.Tp = true, s.Ct = true, s.LevelTenths = 100;
    });
    TProfileFile file(path_);
    ASSERT_TRUE(WriteRdsRecord(file, written));
    std::string problem;
    EXPECT_EQ(ReadRdsRecord(file, TRdsSettings{}, problem), written);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(Content(),
              "[RDS]\nEnabled=1\nPI=00AF\nPS=\" Quorvel\"\nRT=\"\"quoted\"\"\nRTFile=/a b/c\n"
              "PTY=5\nTP=1\nTA=0\nCT=1\nLevel=10\n");
}

// The exact file text in the test before this one has no AF, ECC or RTPlus line, which covers the
// unset half; here all three are set.
TEST_F(RdsRecordTest, AfCountryCodeAndRadioTextPlusAreWrittenOnlyWhenSet) {
    const TRdsSettings written = With([](auto& s) {
        s.On = true, s.Pi = 0xC201, s.AfTenths = {876, 1047}, s.Ecc = 0xE0;
        s.RtPlus = TRdsRtPlusMode::FromText;
    });
    TProfileFile file(path_);
    ASSERT_TRUE(WriteRdsRecord(file, written));
    std::string problem;
    EXPECT_EQ(ReadRdsRecord(file, TRdsSettings{}, problem), written);
    EXPECT_EQ(problem, "");
    // The newlines at both ends make the search match three complete, adjacent lines in this
    // order, not just parts of longer ones. Frequencies go out in tenths: 876 becomes 87.6.
    EXPECT_NE(Content().find("\nAF=87.6,104.7\nECC=E0\nRTPlus=1\n"), std::string::npos)
        << Content();

    // Each of the three values is wrong in its own way: 87.5 lies just below the 87.6 accepted
    // above, E0F has a digit too many, and the switch is a word. All three fields must stay unset,
    // and one problem text must name all three keys.
    Write("[RDS]\nPI=C201\nAF=87.5\nECC=E0F\nRTPlus=yes\n");
    const TRdsSettings read = ReadRdsRecord(TProfileFile(path_), TRdsSettings{}, problem);
    EXPECT_TRUE(read.AfTenths.empty());
    EXPECT_EQ(read.Ecc, 0);
    EXPECT_EQ(read.RtPlus, TRdsRtPlusMode::Off);
    for (const char* key : {"[RDS] AF:", "[RDS] ECC:", "[RDS] RTPlus:"})
        EXPECT_NE(problem.find(key), std::string::npos) << problem;
}

// Written raw, the newline would end the RT entry and leave "two" as a stray line. It is stored as
// a blank, so this text deliberately does not read back unchanged.
TEST_F(RdsRecordTest, ALineEndInATextStaysOnItsLine) {
    TProfileFile file(path_);
    ASSERT_TRUE(WriteRdsRecord(file, With([](auto& s) { s.Rt = "one\ntwo"; })));
    std::string problem;
    EXPECT_EQ(ReadRdsRecord(file, TRdsSettings{}, problem).Rt, "one two");
}

// A CR is text, not a line end: it reads back where it stood, at the end too.
TEST_F(RdsRecordTest, ABareCrInATextIsKept) {
    // The rounds share one path, so each write has to replace the RT left by the round before. The
    // last text has blanks around the CR, which must survive as well.
    for (const std::string rt : {"one\rtwo", "ends\r", "\rstarts", " \r "}) {
        TProfileFile file(path_);
        ASSERT_TRUE(WriteRdsRecord(file, With([&](auto& s) { s.Rt = rt; })));
        std::string problem;
        EXPECT_EQ(ReadRdsRecord(file, TRdsSettings{}, problem).Rt, rt) << Content();
        EXPECT_EQ(problem, "");
    }
}

// The expected text is the complete file, so a changed, moved or added line that the case does not
// list makes it fail.
struct ChangeCase {
    const char* what;
    const char* before;
    std::function<void(TRdsSettings&)> change;  // what the user sets in the dialog
    const char* after;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ChangeCase.
void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.what;
}

class RdsRecordChangeTest : public RdsRecordTest,
                            public ::testing::WithParamInterface<ChangeCase> {};

// Follows a dialog session: read the file, change a copy, then write with the untouched copy as
// the reference. The writer can tell what the user set only by comparing the two records, so
// asRead must be what the file gave before the change.
TEST_P(RdsRecordChangeTest, OnlyWhatTheUserSetIsWritten) {
    const ChangeCase& c = GetParam();
    Write(c.before);
    TProfileFile file(path_);
    std::string problem;
    const TRdsSettings asRead = ReadRdsRecord(file, TRdsSettings{}, problem);
    TRdsSettings settings = asRead;
    c.change(settings);
    ASSERT_TRUE(WriteRdsRecordChanges(file, settings, asRead));
    EXPECT_EQ(Content(), c.after);
}

// Keys new to a section go at its end, while existing ones are replaced in place. The row with
// PI=nonsense changes only On, yet the PI is written too, as 0000; otherwise the bad text would
// remain and the next read would turn RDS off again.
INSTANTIATE_TEST_SUITE_P(
    Files, RdsRecordChangeTest,
    ::testing::Values(
        ChangeCase{"no section, nothing set", "[Settings]\nTop=1\n", [](auto&) {},
                   "[Settings]\nTop=1\n"},
        ChangeCase{"unreadable values stay as the user wrote them",
                   "[RDS]\nPI=C2013\nPTY=x\nTA=yes\n", [](auto&) {},
                   "[RDS]\nPI=C2013\nPTY=x\nTA=yes\n"},
        ChangeCase{"a fix replaces only the value it sets", "[RDS]\nPI=C2013\nPTY=x\n",
                   [](auto& s) { s.On = true, s.Pi = 0xC201; },
                   "[RDS]\nPI=C201\nPTY=x\nEnabled=1\n"},
        ChangeCase{"switched on with the PI a bad one left in place", "[RDS]\nPI=nonsense\n",
                   [](auto& s) { s.On = true; }, "[RDS]\nPI=0000\nEnabled=1\n"},
        ChangeCase{"a new section says whether it is on", "[Settings]\nTop=1\n",
                   [](auto& s) { s.Ps = "Radio"; },
                   "[Settings]\nTop=1\n[RDS]\nEnabled=0\nPS=Radio\n"},
        ChangeCase{"switched off", "[RDS]\nPI=C201\nPS=Radio\n", [](auto& s) { s.On = false; },
                   "[RDS]\nPI=C201\nPS=Radio\nEnabled=0\n"}));

// The file text doubles as the failure message, and problem says only whether a message is
// expected.
struct PreciseCase {
    const char* file;
    bool fallback;
    bool expected;
    bool problem;
};

class PreciseCarriersReadTest : public RdsRecordTest,
                                public ::testing::WithParamInterface<PreciseCase> {};

TEST_P(PreciseCarriersReadTest, ReadsTheSwitch) {
    const PreciseCase& c = GetParam();
    Write(c.file);
    std::string problem;
    EXPECT_EQ(ReadPreciseCarriers(TProfileFile(path_), c.fallback, problem), c.expected) << c.file;
    // Position 0 means the message must open with this text, not merely contain it.
    EXPECT_EQ(problem.find("[Signal] PreciseCarriers: '"), c.problem ? 0 : std::string::npos)
        << problem;
}

// Without the key the fallback decides, shown with both values. In the third and fourth rows the
// file says the opposite of the fallback and wins, whatever the case of the names.
INSTANTIATE_TEST_SUITE_P(
    Files, PreciseCarriersReadTest,
    ::testing::Values(PreciseCase{"", false, false, false},
                      PreciseCase{"[Settings]\nTop=1\n", true, true, false},
                      PreciseCase{"[Signal]\nPreciseCarriers=1\n", false, true, false},
                      PreciseCase{"[signal]\npRECISEcARRIERS=0\n", true, false, false},
                      PreciseCase{"[Signal]\nPreciseCarriers=exact\n", false, false, true}));

// The new section goes after the existing one, whose text stays as it was.
TEST_F(RdsRecordTest, PreciseCarriersWrittenReadBack) {
    Write("[Settings]\nTop=1\n");
    TProfileFile file(path_);
    ASSERT_TRUE(WritePreciseCarriers(file, true));
    EXPECT_EQ(Content(), "[Settings]\nTop=1\n[Signal]\nPreciseCarriers=1\n");
}

// The argument is in tenths: 45 gives "4.5", 40 drops its zero decimal, and 1 keeps the leading
// zero.
TEST(RdsLevelText, WholeNumbersWithoutDecimals) {
    EXPECT_EQ(RdsLevelText(0), "0");
    EXPECT_EQ(RdsLevelText(40), "4");
    EXPECT_EQ(RdsLevelText(45), "4.5");
    EXPECT_EQ(RdsLevelText(100), "10");
    EXPECT_EQ(RdsLevelText(1), "0.1");
}

}  // namespace
}  // namespace quorvel
