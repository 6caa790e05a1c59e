// What the encoder does to a frame: carriers, matrix, clipper, limit, readings,
// and the filter states it keeps between blocks.

#include <gtest/gtest.h>

#include <algorithm>

#include "signal/EncodeLoop.h"
#include "tests/signal/SignalTestSupport.h"

namespace quorvel {
namespace {

using testing_support::Bits;
using testing_support::FirstBitDifference;

class EncoderBehaviour : public testing_support::SignalFixture {
  protected:
    std::vector<float> Encode(const std::vector<int16_t>& input) {
        const uint32_t frames = static_cast<uint32_t>(input.size() / 2);
        std::vector<float> output(2 * frames);
        NumSam = frames;
        EncodeBlock(input.data(), output.data(), ckNone, 0, frames);
        return output;
    }

    // Left = L, right = R for every frame.
    static std::vector<int16_t> Constant(uint32_t frames, int16_t left, int16_t right) {
        std::vector<int16_t> samples;
        for (uint32_t i = 0; i < frames; ++i) {
            samples.push_back(left);
            samples.push_back(right);
        }
        return samples;
    }

    // The composite of a working pair at carrier entry `entry`.
    static float Composite(double left, double right, int entry) {
        return static_cast<float>(((left + right) * 0.43 + CarrierTables.PilotTable[entry]) +
                                  ((left - right) * CarrierTables.SubcarrierTable[entry]) *
                                      ChainParams.Level38k.load());
    }
};

TEST_F(EncoderBehaviour, SilenceFromProgramStartIsThePilotAlone) {
    SetStages(true, true, true);
    const std::vector<float> output = Encode(Constant(400, 0, 0));
    float crest = 0.0f;
    for (int n = 0; n < 400; ++n) {
        ASSERT_EQ(Bits(output[2 * n]), Bits(CarrierTables.PilotTable[n])) << n;
        crest = std::max(crest, std::abs(CarrierTables.PilotTable[n]));
    }
    EXPECT_EQ(MeterReadings.InputPeakLeft, 0);
    EXPECT_EQ(MeterReadings.InputPeakRight, 0);
    EXPECT_EQ(MeterReadings.CompositePeak, crest);
    EXPECT_NEAR(crest, 0.08, 0.0001);
}

TEST_F(EncoderBehaviour, NoDifferenceSignalForEqualChannelsOrLevelZero) {
    // Equal channels at full level give the same bits as at level zero.
    SetStages(true, true, true);
    const std::vector<int16_t> equal = testing_support::MakeTestInput(2000, 4);
    std::vector<int16_t> mono = equal;
    for (size_t i = 0; i < mono.size(); i += 2) mono[i + 1] = mono[i];
    ChainParams.Level38k = 1.0f;
    const std::vector<float> full = Encode(mono);
    ResetEncoderState();
    ChainParams.Level38k = 0.0f;
    const std::vector<float> none = Encode(mono);
    EXPECT_EQ(FirstBitDifference(full.data(), none.data(), full.size()), -1);

    // Level zero: the mono sum and the pilot, whatever the channels hold.
    SetStages(false, false, false);
    ResetEncoderState();
    const std::vector<int16_t> stereo = testing_support::MakeTestInput(500, 5);
    const std::vector<float> output = Encode(stereo);
    for (int n = 0; n < 500; ++n) {
        const float expected =
            static_cast<float>((stereo[2 * n] / 32768.0 + stereo[2 * n + 1] / 32768.0) * 0.43 +
                               CarrierTables.PilotTable[n]);
        ASSERT_EQ(Bits(output[2 * n]), Bits(std::clamp(expected, -1.0f, 1.0f))) << n;
    }
}

TEST_F(EncoderBehaviour, CompositeBeyondFullScaleIsLimitedButMeasured) {
    ChainParams.Level38k = 1.0f;
    struct Case {
        int16_t Left, Right;
        float Written;
    };
    for (const Case c : {Case{17879, -17879, 1.0f}, Case{-19600, 19600, -1.0f}}) {
        ResetEncoderState();
        ResetReadings();
        // Frame 2 meets the subcarrier near its crest (entry 1, 0.947).
        const std::vector<float> output = Encode({0, 0, c.Left, c.Right});
        const float unlimited = Composite(c.Left / 32768.0, c.Right / 32768.0, 1);
        ASSERT_GT(std::abs(unlimited), 1.07f);
        EXPECT_EQ(output[2], c.Written);
        EXPECT_EQ(output[3], c.Written);
        EXPECT_EQ(MeterReadings.CompositePeak, std::abs(unlimited));
    }
}

TEST_F(EncoderBehaviour, ClipperHoldsTheNearestSingleToPointSeven) {
    ChainParams.ClipperOn = true;
    struct Case {
        int16_t Sample;
        float Working;
    };
    const float clip = std::bit_cast<float>(0x3f333333u);
    for (const Case c :
         {Case{30000, clip}, Case{-30000, -clip}, Case{22938, clip}, Case{22937, 22937 / 32768.0f},
          Case{-22937, -22937 / 32768.0f}, Case{-32768, -clip}}) {
        ResetEncoderState();
        const std::vector<float> output = Encode({c.Sample, c.Sample});
        EXPECT_EQ(Bits(output[0]), Bits(Composite(c.Working, c.Working, 0))) << c.Sample;
    }
}

TEST_F(EncoderBehaviour, InputPeaksAndTheirRestart) {
    Encode({-32768, 5, 100, -200});
    EXPECT_EQ(MeterReadings.InputPeakLeft, 32768) << "-32768 counts as 32768";
    EXPECT_EQ(MeterReadings.InputPeakRight, 200);

    // The request restarts the readings before the next frame, which is then folded in.
    MeterReadings.ResetRequest = true;
    const std::vector<float> output = Encode({10, -20});
    EXPECT_FALSE(MeterReadings.ResetRequest);
    EXPECT_EQ(MeterReadings.InputPeakLeft, 10);
    EXPECT_EQ(MeterReadings.InputPeakRight, 20);
    EXPECT_EQ(MeterReadings.CompositePeak, std::abs(output[0]));
}

TEST_F(EncoderBehaviour, SwitchedOffStagesKeepTheirStateAndStreamStartsClearNothing) {
    const std::vector<int16_t> input = testing_support::MakeTestInput(300, 6);
    SetStages(true, false, true);
    Encode(input);
    const TPreEmphasis preEmphasis = PreEmphasis;
    const TCutOffFilter cutOff = CutOffFilter;
    ASSERT_NE(preEmphasis.Left.CurOut, 0.0f);
    ASSERT_NE(cutOff.Right.YHistory[10], 0.0f);

    SetStages(false, true, false);
    Encode(input);
    PrepareChain(psSeventyFive);
    EXPECT_EQ(std::memcmp(&preEmphasis, &PreEmphasis, sizeof preEmphasis), 0);
    EXPECT_EQ(std::memcmp(&cutOff, &CutOffFilter, sizeof cutOff), 0);

    float left = 0.25f, right = -0.5f;
    ApplyPreEmphasis(left, right);  // off: nothing at all
    EXPECT_EQ(left, 0.25f);
    EXPECT_EQ(right, -0.5f);
    EXPECT_EQ(std::memcmp(&preEmphasis, &PreEmphasis, sizeof preEmphasis), 0);
}

TEST_F(EncoderBehaviour, CarriersContinueAcrossBlocksAndStreams) {
    std::vector<float> output = Encode(Constant(150, 0, 0));
    PrepareChain(psFifty);  // a new stream does not rewind the cursors
    output = Encode(Constant(100, 0, 0));
    for (int n = 0; n < 100; ++n) {
        ASSERT_EQ(Bits(output[2 * n]), Bits(CarrierTables.PilotTable[150 + n])) << n;
    }
}

}  // namespace
}  // namespace quorvel
