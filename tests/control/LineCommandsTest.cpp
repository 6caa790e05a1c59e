// The line commands: every command and its refusals in one table, each
// checked against the settings the target is left with; the query; and a
// change reaching the encoder's next group through the publication path.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "control/LineCommands.h"
#include "tests/control/RecordingTarget.h"

namespace quorvel {
namespace {

using test::TRecordingTarget;

struct TCommandCase {
    const char* Line;
    const char* Answer;  // exact, or the start of a refusal ("NO ...")
    std::function<void(TRdsSettings&)> Expected;  // what the settings become
};

void PrintTo(const TCommandCase& c, std::ostream* os) {
    *os << c.Line;
}

class LineCommand : public ::testing::TestWithParam<TCommandCase> {};

TEST_P(LineCommand, AnswersAndSetsExactlyItsValue) {
    const TCommandCase& c = GetParam();
    TRecordingTarget target;
    target.Settings.RtFile = "/var/lib/playout/now.txt";
    TRdsSettings expected = target.Settings;
    if (c.Expected)
        c.Expected(expected);
    const std::string answer = RunLineCommand(c.Line, target);
    const std::string wanted = c.Answer;
    if (wanted.rfind("NO", 0) == 0) {
        EXPECT_EQ(answer.substr(0, wanted.size()), wanted) << answer;
        EXPECT_EQ(target.Publications, 0) << "a refused command changes nothing";
    } else {
        EXPECT_EQ(answer, wanted);
    }
    EXPECT_EQ(target.Settings, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineCommand,
    ::testing::Values(
        TCommandCase{"PI=D3C5", "OK", [](auto& s) { s.Pi = 0xD3C5; }},
        TCommandCase{"pi = 0x12", "OK", [](auto& s) { s.Pi = 0x0012; }},
        TCommandCase{"PI=12345", "NO '12345' is no PI code", {}},
        TCommandCase{"PS=RADIO 1", "OK", [](auto& s) { s.Ps = "RADIO 1"; }},
        TCommandCase{"Ps=Caf\xC3\xA9 FM!", "OK", [](auto& s) { s.Ps = "Caf\xC3\xA9 FM!"; }},
        TCommandCase{"PS=NINE CHAR", "NO PS holds 8 characters, not 9", {}},
        TCommandCase{"RT=Sisters - Tonight", "OK",
                     [](auto& s) {
                         s.Rt = "Sisters - Tonight";
                         s.RtFile.clear();
                     }},
        TCommandCase{"RT=", "OK",
                     [](auto& s) {
                         s.Rt.clear();
                         s.RtFile.clear();
                     }},
        TCommandCase{"PTY=31", "OK", [](auto& s) { s.Pty = 31; }},
        TCommandCase{"PTY=32", "NO '32' is no programme type", {}},
        TCommandCase{"TP=on", "OK", [](auto& s) { s.Tp = true; }},
        TCommandCase{"ta=1", "OK", [](auto& s) { s.Ta = true; }},
        TCommandCase{"TA=maybe", "NO 'maybe' is no switch", {}},
        TCommandCase{"CT=ON", "OK", [](auto& s) { s.Ct = true; }},
        TCommandCase{"RDS=off", "OK", [](auto& s) { s.On = false; }},
        TCommandCase{"LEVEL=7.5", "OK", [](auto& s) { s.LevelTenths = 75; }},
        TCommandCase{"LEVEL=11", "NO '11'", {}},
        TCommandCase{"AF=98.1, 104.7", "OK", [](auto& s) { s.AfTenths = {981, 1047}; }},
        TCommandCase{"AF=108.0", "NO '108.0' is no alternative frequency", {}},
        TCommandCase{"ECC=e0", "OK", [](auto& s) { s.Ecc = 0xE0; }},
        TCommandCase{"RTPLUS=text", "OK", [](auto& s) { s.RtPlus = TRdsRtPlusMode::FromText; }},
        TCommandCase{"RTPLUS=4,0,4", "OK",
                     [](auto& s) {
                         s.RtPlus = TRdsRtPlusMode::Tags;
                         s.RtPlusTags = {TRdsRtPlusTag{4, 0, 4}, TRdsRtPlusTag{}};
                     }},
        TCommandCase{"rt+=1,0,3,4,3,3", "OK",
                     [](auto& s) {
                         s.RtPlus = TRdsRtPlusMode::Tags;
                         s.RtPlusTags = {TRdsRtPlusTag{1, 0, 3}, TRdsRtPlusTag{4, 3, 3}};
                     }},
        TCommandCase{"RTPLUS=1,2,5", "NO tag 1 does not lie inside the RadioText's 6 characters",
                     {}},
        TCommandCase{"RTPLUS=1,0,2,4", "NO '1,0,2,4' is no list of tags", {}},
        TCommandCase{"HELLO=1", "NO unknown command 'HELLO'", {}},
        TCommandCase{"PS", "NO expected NAME=VALUE or ?", {}},
        TCommandCase{"   ", "", {}}),
    [](const ::testing::TestParamInfo<TCommandCase>& info) {
        std::string name;
        for (const char c : std::string(info.param.Line))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name + "_" + std::to_string(info.index);
    });

TEST(LineCommands, ANewTextDropsTheTagsSetForTheOldOne) {
    TRecordingTarget target;
    ASSERT_EQ(RunLineCommand("RTPLUS=4,0,6", target), "OK");
    ASSERT_EQ(RunLineCommand("RT=Before", target), "OK");
    EXPECT_EQ(target.Settings.RtPlusTags[0].Type, 4) << "the same text keeps its tags";
    ASSERT_EQ(RunLineCommand("RT=Sisters - Tonight", target), "OK");
    EXPECT_EQ(target.Settings.RtPlus, TRdsRtPlusMode::Tags);
    EXPECT_EQ(target.Settings.RtPlusTags, (std::array<TRdsRtPlusTag, 2>{}));
    EXPECT_FALSE(TRecordingTarget::OnAir().RtPlusItem.Running);
    ASSERT_EQ(RunLineCommand("RTPLUS=1,10,7,4,0,7", target), "OK");
    EXPECT_TRUE(TRecordingTarget::OnAir().RtPlusItem.Running);
}

TEST(LineCommands, QueryTellsWhatIsOnAir) {
    TRecordingTarget target;
    for (const char* line : {"PTY=10", "TP=1", "AF=98.1,104.7", "ECC=E0", "RT=Before - After",
                             "RTPLUS=4,0,6", "LEVEL=4.5"})
        ASSERT_EQ(RunLineCommand(line, target), "OK") << line;
    EXPECT_EQ(RunLineCommand("?", target),
              "OK RDS=ON PI=C201 PTY=10 TP=1 TA=0 CT=0 LEVEL=4.5 AF=98.1,104.7 ECC=E0 "
              "RTPLUS=4,0,6 PS=\"QUORVEL\" RT=\"Before - After\"");
}

TEST(LineCommands, AChangeIsPublishedForTheNextGroup) {
    TRecordingTarget target;
    const bool flagBefore = TRecordingTarget::OnAir().RtAbFlag;
    ASSERT_EQ(RunLineCommand("PS=NEWS", target), "OK");
    ASSERT_EQ(RunLineCommand("RT=Sisters - Tonight", target), "OK");
    ASSERT_EQ(RunLineCommand("RTPLUS=TEXT", target), "OK");
    ASSERT_EQ(RunLineCommand("TA=1", target), "OK");
    const TRdsContent onAir = TRecordingTarget::OnAir();
    EXPECT_EQ(onAir.Ps, RdsServiceName("NEWS"));
    EXPECT_EQ(onAir.Rt, RdsRadioText("Sisters - Tonight"));
    EXPECT_NE(onAir.RtAbFlag, flagBefore);
    EXPECT_TRUE(onAir.Ta);
    EXPECT_TRUE(onAir.RtPlusItem.Running);
    // The same value again is no change: nothing is published.
    const int publications = target.Publications;
    EXPECT_EQ(RunLineCommand("TA=ON", target), "OK");
    EXPECT_EQ(target.Publications, publications);
}

}  // namespace
}  // namespace quorvel
