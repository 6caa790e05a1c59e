// From a playout system's bytes to the air: line commands and UECP frames
// handed to the program's publication path while the encoder runs buffer by
// buffer, read back from the composite by the tests' own receiver. A change
// is in the first group of its kind that starts after it, and that group
// starts within two groups of the change.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "control/LineCommands.h"
#include "control/UecpSession.h"
#include "signal/RdsStage.h"
#include "tests/control/RecordingTarget.h"
#include "tests/control/UecpTestFrames.h"
#include "tests/rds/RdsDecoder.h"
#include "tests/signal/SignalTestSupport.h"

namespace quorvel {
namespace {

using test::TRecordingTarget;

constexpr uint32_t kBlockFrames = 9600;
constexpr size_t kGroupFrames = static_cast<size_t>(104 * 192000 / 1187.5) + 1;
constexpr size_t kChangeFrame = 40 * kBlockFrames;  // 2 s: the first name and text are whole

class ControlOnAir : public testing_support::SignalFixture {
  protected:
    void SetUp() override {
        SignalFixture::SetUp();
        ResetRdsStage();
        NumSam = kBlockFrames;
    }
    void TearDown() override { ResetEncoderState(); }

    // Four seconds of silence with RDS; `change` runs between the buffers at kChangeFrame.
    static test::TRdsDecoded Run(const std::function<void()>& change) {
        ResetEncoderState();
        std::vector<float> composite;
        const std::vector<int16_t> silence(2 * kBlockFrames, 0);
        std::vector<float> output(2 * kBlockFrames);
        for (size_t first = 0; first < 2 * kChangeFrame; first += kBlockFrames) {
            if (first == kChangeFrame)
                change();
            EncodeBlock(silence.data(), output.data(), ckNone, 0, kBlockFrames);
            for (uint32_t i = 0; i < kBlockFrames; ++i) composite.push_back(output[2 * i]);
        }
        return test::DecodeRds(composite);
    }

    // The first group of `type` that starts after the change.
    static const test::TRdsGroup* FirstAfterChange(const test::TRdsDecoded& d, int type) {
        for (const test::TRdsGroup& g : d.Groups)
            if (g.StartSample > kChangeFrame && g.Type == type && !g.VersionB)
                return &g;
        return nullptr;
    }
};

struct TOnAirCase {
    const char* Name;
    std::function<void(TRdsControlTarget&)> Send;
};

void PrintTo(const TOnAirCase& c, std::ostream* os) {
    *os << c.Name;
}

class ControlOnAirCases : public ControlOnAir, public ::testing::WithParamInterface<TOnAirCase> {};

TEST_P(ControlOnAirCases, TrafficNameAndTextWithinTwoGroups) {
    TRecordingTarget target;
    const test::TRdsDecoded d = Run([&] { GetParam().Send(target); });
    EXPECT_EQ(d.BadBlocks, 0u);

    const test::TRdsGroup* basics = FirstAfterChange(d, 0);
    ASSERT_NE(basics, nullptr);
    EXPECT_LE(basics->StartSample, kChangeFrame + 2 * kGroupFrames);
    EXPECT_TRUE((basics->Blocks[test::rbB] >> 4) & 1) << "TA";
    EXPECT_EQ(d.PsText(), "NEWS    ");
    const test::TRdsGroup* text = FirstAfterChange(d, 2);
    ASSERT_NE(text, nullptr);
    EXPECT_LE(text->StartSample, kChangeFrame + 2 * kGroupFrames);
    ASSERT_EQ(d.RadioTexts.size(), 2u);
    EXPECT_EQ(d.RadioTexts[1].Bytes, "Sisters - Tonight");
    EXPECT_NE(d.RadioTexts[0].AbFlag, d.RadioTexts[1].AbFlag);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ControlOnAirCases,
    ::testing::Values(
        TOnAirCase{"LineCommands",
                   [](TRdsControlTarget& target) {
                       for (const char* line : {"TA=1", "PS=NEWS", "RT=Sisters - Tonight"})
                           ASSERT_EQ(RunLineCommand(line, target), "OK");
                   }},
        TOnAirCase{"UecpFrame",
                   [](TRdsControlTarget& target) {
                       // TA/TP, PS and RT in one frame: on air together.
                       TUecpSession session(target);
                       const std::vector<uint8_t> frame = EncodeUecpFrame(
                           {0, 1,
                            test::Hex("03 00 00 01 02 00 00 4E 45 57 53 20 20 20 20 0A 00 00 12 00 "
                                      "53 69 73 74 65 72 73 20 2D 20 54 6F 6E 69 67 68 74")});
                       std::vector<uint8_t> replies;
                       session.Feed(frame.data(), frame.size(), replies);
                       ASSERT_EQ(session.FramesTaken(), 1u);
                   }}),
    [](const ::testing::TestParamInfo<TOnAirCase>& info) { return info.param.Name; });

TEST_F(ControlOnAir, RadioTextPlusTagsFollowWithinTwoSeconds) {
    TRecordingTarget target;
    const test::TRdsDecoded d = Run([&] {
        ASSERT_EQ(RunLineCommand("RT=Sisters - Tonight", target), "OK");
        ASSERT_EQ(RunLineCommand("RTPLUS=TEXT", target), "OK");
    });
    EXPECT_EQ(d.BadBlocks, 0u);
    ASSERT_FALSE(d.RtPlus.empty());
    const test::TRdsRtPlusTags& tags = d.RtPlus.front();
    EXPECT_GT(tags.Sample, kChangeFrame);
    EXPECT_LE(tags.Sample, kChangeFrame + 192000 * 2);
    EXPECT_TRUE(tags.Running);
    EXPECT_EQ(d.Rt.substr(tags.Starts[0], tags.Lengths[0]), "Tonight");
    EXPECT_EQ(d.Rt.substr(tags.Starts[1], tags.Lengths[1]), "Sisters");
}

}  // namespace
}  // namespace quorvel
