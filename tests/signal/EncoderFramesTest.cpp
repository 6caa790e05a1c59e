// Which input frames make which output frame: the drop and insert corrections,
// their budget, the frame before the block, and the bounds of the input reads.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/signal/SignalTestSupport.h"

namespace quorvel {
namespace {

using testing_support::Bits;
using testing_support::ExactInput;

constexpr TInputFrame kPreviousFrame{1234, -4321};

// Input frame i (1-based) of a test slot; distinct in both channels.
TInputFrame SlotFrame(uint32_t i) {
    return {static_cast<int16_t>(997 * i), static_cast<int16_t>(-311 * i - 7)};
}

std::vector<int16_t> MakeSlot(uint32_t frames) {
    std::vector<int16_t> samples;
    for (uint32_t i = 1; i <= frames; ++i) {
        samples.push_back(SlotFrame(i).Left);
        samples.push_back(SlotFrame(i).Right);
    }
    return samples;
}

// The composite of a working pair with every stage off, at carrier entry `entry`.
float Composite(double left, double right, int entry) {
    const double pilot = CarrierTables.PilotTable[entry];
    const double subcarrier = CarrierTables.SubcarrierTable[entry];
    const double level = ChainParams.Level38k.load();
    return static_cast<float>(((left + right) * 0.43 + pilot) +
                              ((left - right) * subcarrier) * level);
}

// One token per output frame: "5" input frame 5, "0" silence, "p" the frame
// before the block, "3+4" the average of two frames.
float ExpectedFromToken(const std::string& token, int entry) {
    auto frame = [](const std::string& name) -> TInputFrame {
        if (name == "p")
            return kPreviousFrame;
        if (name == "0")
            return {};
        return SlotFrame(static_cast<uint32_t>(std::stoul(name)));
    };
    const size_t plus = token.find('+');
    if (plus == std::string::npos) {
        const TInputFrame f = frame(token);
        return Composite(f.Left / 32768.0, f.Right / 32768.0, entry);
    }
    const TInputFrame a = frame(token.substr(0, plus)), b = frame(token.substr(plus + 1));
    const float left = static_cast<float>((a.Left / 32768.0 + b.Left / 32768.0) / 2);
    const float right = static_cast<float>((a.Right / 32768.0 + b.Right / 32768.0) / 2);
    return Composite(left, right, entry);
}

struct FramesCase {
    const char* What;
    uint32_t NumSam;
    uint8_t Kind;
    uint32_t Step;
    uint32_t InputFrames;
    const char* Sources;  // tokens, one per output frame
    uint32_t Consumed;
};

void PrintTo(const FramesCase& c, std::ostream* os) {
    *os << c.What;
}

const FramesCase kFramesCases[] = {
    {"drop on 3 and 8", 10, ckDrop, 5, 12, "1 2 3+4 5 6 7 8 9+10 11 12", 12},
    {"drop on the last frame reads one frame", 8, ckDrop, 5, 10, "1 2 3+4 5 6 7 8 9", 9},
    {"insert on 3 and 8", 10, ckInsert, 5, 8, "1 2 2+3 3 4 5 6 6+7 7 8", 8},
    {"insert on frame 1 takes the frame before the block", 10, ckInsert, 3, 8,
     "p+1 1 2 2+3 3 4 5 6 7 8", 8},
    {"drop budget of 2 of 4 corrections", 10, ckDrop, 3, 12, "1+2 3 4 5+6 7 8 9 10 11 12", 12},
    {"drop budget of 1 of 2 corrections", 10, ckDrop, 5, 11, "1 2 3+4 5 6 7 8 9 10 11", 11},
    {"drop without spare frames", 10, ckDrop, 5, 10, "1 2 3 4 5 6 7 8 9 10", 10},
    {"insert without missing frames", 10, ckInsert, 5, 10, "1 2 3 4 5 6 7 8 9 10", 10},
    {"insert on the last frame past the input", 10, ckInsert, 12, 9, "1 2 3 4 5 6 7 8 9 9+0", 9},
    {"drop step 2 has no correction", 10, ckDrop, 2, 12, "1 2 3 4 5 6 7 8 9 10", 10},
    {"insert step 1 has no correction; short input", 10, ckInsert, 1, 8, "1 2 3 4 5 6 7 8 0 0", 8},
    {"kind 3 is no correction", 10, 3, 5, 12, "1 2 3 4 5 6 7 8 9 10", 10},
    {"none with short input reads silence", 10, ckNone, 5, 7, "1 2 3 4 5 6 7 0 0 0", 7},
    {"none with long input", 10, ckNone, 5, 14, "1 2 3 4 5 6 7 8 9 10", 10},
    {"huge step starts below frame 1", 10, ckDrop, 0x80000001u, 12, "1 2 3 4 5 6 7 8 9 10", 10},
    {"step 0 starts below frame 1", 10, ckInsert, 0, 8, "1 2 3 4 5 6 7 8 0 0", 8},
};

class EncoderFrames : public testing_support::SignalFixture,
                      public ::testing::WithParamInterface<FramesCase> {};

TEST_P(EncoderFrames, OutputFramesComeFromTheExpectedInputFrames) {
    const FramesCase& c = GetParam();
    PreviousInputFrame = kPreviousFrame;
    const std::vector<int16_t> samples = MakeSlot(c.InputFrames);
    ExactInput input(samples, 0, c.InputFrames);
    std::vector<float> output(2 * c.NumSam);
    NumSam = c.NumSam;
    EncodeBlock(input.Samples.get(), output.data(), c.Kind, c.Step, c.InputFrames);

    std::istringstream tokens(c.Sources);
    std::string token;
    for (uint32_t n = 0; n < c.NumSam; ++n) {
        ASSERT_TRUE(tokens >> token) << "too few tokens";
        EXPECT_EQ(Bits(output[2 * n]), Bits(ExpectedFromToken(token, n)))
            << "output frame " << n + 1;
    }
    EXPECT_EQ(InputFramesConsumed(c.NumSam, c.Kind, c.Step, c.InputFrames), c.Consumed);
    const TInputFrame last = SlotFrame(c.Consumed);
    EXPECT_EQ(PreviousInputFrame.Left, last.Left) << "the last frame consumed is kept";
    EXPECT_EQ(PreviousInputFrame.Right, last.Right);
}

INSTANTIATE_TEST_SUITE_P(Corrections, EncoderFrames, ::testing::ValuesIn(kFramesCases));

TEST_F(EncoderFrames, InsertOnFrameOneAveragesWithTheLastFrameConsumedBefore) {
    // A drop block with more frames than its corrections need consumes 12 of
    // 20; the frame before the next block is frame 12, not 20.
    const std::vector<int16_t> samples = MakeSlot(20);
    std::vector<float> output(20);
    NumSam = 10;
    EncodeBlock(samples.data(), output.data(), ckDrop, 5, 20);
    EXPECT_EQ(PreviousInputFrame.Left, SlotFrame(12).Left);

    ExactInput next(samples, 0, 9);
    EncodeBlock(next.Samples.get(), output.data(), ckInsert, 3, 9);
    const TInputFrame before = SlotFrame(12), first = SlotFrame(1);
    const float left = static_cast<float>((before.Left / 32768.0 + first.Left / 32768.0) / 2);
    const float right = static_cast<float>((before.Right / 32768.0 + first.Right / 32768.0) / 2);
    EXPECT_EQ(Bits(output[0]), Bits(Composite(left, right, 10)));
}

TEST_F(EncoderFrames, ConsumedFramesForTheEngineSizes) {
    // The engine records NumSam +- h frames with step NumSam div h (>= 3): the
    // block consumes exactly what was recorded.
    for (uint32_t numSam : {38u, 100u, 9600u, 38400u}) {
        for (uint32_t h = 1; numSam / h >= 3; h = h * 3 + 1) {
            const uint32_t step = numSam / h;
            EXPECT_EQ(InputFramesConsumed(numSam, ckDrop, step, numSam + h), numSam + h)
                << numSam << " " << h;
            EXPECT_EQ(InputFramesConsumed(numSam, ckInsert, step, numSam - h), numSam - h)
                << numSam << " " << h;
        }
    }
    EXPECT_EQ(InputFramesConsumed(0, ckDrop, 5, 10), 0u);
    // Step 37 would drop 259 times in 9600 frames; the slot holds 256 spare.
    EXPECT_EQ(InputFramesConsumed(9600, ckDrop, 37, 9600 + 256), 9600u + 256);
    EXPECT_EQ(InputFramesConsumed(9600, ckDrop, 37, 9600 + 300), 9600u + 259);
}

TEST_F(EncoderFrames, ReadsStayWithinExactlySizedInput) {
    // Nothing to assert here: each input is a heap block of exactly the frames
    // given, so a read past it is AddressSanitizer's report (the test command
    // runs this under it), whatever the correction asks for.
    const std::vector<int16_t> source = testing_support::MakeTestInput(600 + 300, 3);
    SetStages(true, true, true);
    std::vector<float> output(2 * 600);
    NumSam = 600;
    for (uint8_t kind : {uint8_t{ckNone}, uint8_t{ckDrop}, uint8_t{ckInsert}, uint8_t{7}}) {
        for (uint32_t step : {0u, 3u, 4u, 37u, 599u, 600u, 601u, 602u, 0xffffffffu}) {
            for (uint32_t frames : {0u, 1u, 2u, 500u, 599u, 600u, 601u, 856u}) {
                ExactInput input(source, 0, frames);
                EncodeBlock(frames ? input.Samples.get() : nullptr, output.data(), kind, step,
                            frames);
            }
        }
    }
}

TEST_F(EncoderFrames, NumSamZeroTouchesNothing) {
    MeterReadings.ResetRequest = true;
    MeterReadings.InputPeakLeft = 9;
    float output[2] = {7.0f, 7.0f};
    float* const cursor = CarrierTables.PilotCursor;
    NumSam = 0;
    EncodeBlock(nullptr, output, ckDrop, 5, 0);
    EXPECT_EQ(output[0], 7.0f);
    EXPECT_TRUE(MeterReadings.ResetRequest);
    EXPECT_EQ(MeterReadings.InputPeakLeft, 9);
    EXPECT_EQ(CarrierTables.PilotCursor, cursor);
}

}  // namespace
}  // namespace quorvel
