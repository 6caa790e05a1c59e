// The protection filter and peak control inside the encoder: every build of
// the frame loop gives the portable loop's bits, and the filter's design meets
// the figures it was designed from. What they do to a multiplex is measured
// on quorvel-encode's output (tests/tools/BroadcastLimitsTest.cpp).

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "signal/EncodeLoop.h"
#include "signal/ProtectionFilterDesign.h"
#include "tests/signal/SignalTestSupport.h"

namespace quorvel {
namespace {

using testing_support::FirstBitDifference;

// The loop a processor would run, or the portable one.
using TLoop = void (*)(const int16_t*, float*, uint8_t, uint32_t, uint32_t);

void Portable(const int16_t* in, float* out, uint8_t kind, uint32_t step, uint32_t frames) {
    EncodeFramesPortable(in, out, kind, step, frames, [](uint32_t) {});
}
void Chosen(const int16_t* in, float* out, uint8_t kind, uint32_t step, uint32_t frames) {
    EncodeFrames(in, out, kind, step, frames, [](uint32_t) {});
}
#if defined(__x86_64__) || defined(__i386__)
void Plain(const int16_t* in, float* out, uint8_t kind, uint32_t step, uint32_t frames) {
    EncodeFramesPlain(in, out, kind, step, frames, [](uint32_t) {});
}
#endif

class SignalStages : public testing_support::SignalFixture {
  protected:
    // A stream of blocks of several sizes and corrections with the stages
    // switched between blocks; the whole output, and the stages' state at its end.
    struct Run {
        std::vector<float> Output;
        TProtectionFilter Filter;
        TPeakControl Peaks;
        TMpxPowerLimiter Limiter;
    };
    Run Stream(TLoop loop) {
        ResetEncoderState();
        const std::vector<int16_t> source = testing_support::MakeTestInput(40000, 4);
        struct Block {
            uint32_t NumSam;
            uint8_t Kind;
            uint32_t Step;
            TSignalStages Stages;
        };
        const std::vector<Block> blocks = {
            {700, ckNone, 0, {true, true}},    {38, ckDrop, 5, {true, true}},
            {1000, ckInsert, 7, {true, false}}, {333, ckNone, 0, {false, true}},
            {2048, ckDrop, 40, {true, true}},  {41, ckNone, 0, {false, false}},
            {4000, ckNone, 0, {true, true}},
            // The MPX power limiter too, at a threshold the programme is far
            // over, so its gain moves in every segment.
            {5000, ckNone, 0, {false, false, true, -120}},
            {3001, ckDrop, 9, {true, true, true, -120}},
        };
        Run run;
        size_t first = 0;
        for (const Block& b : blocks) {
            PublishSignalStages(b.Stages);
            NumSam = b.NumSam;
            std::vector<float> out(2 * b.NumSam);
            const uint32_t frames = b.NumSam + 64;
            loop(source.data() + 2 * first, out.data(), b.Kind, b.Step, frames);
            run.Output.insert(run.Output.end(), out.begin(), out.end());
            first += InputFramesConsumed(b.NumSam, b.Kind, b.Step, frames);
        }
        run.Filter = ProtectionFilter;
        run.Peaks = PeakControl;
        run.Limiter = MpxPowerLimiter;
        PublishSignalStages({});
        return run;
    }
};

TEST_F(SignalStages, EveryLoopGivesThePortableLoopsBits) {
    std::vector<std::pair<std::string, TLoop>> loops = {{"chosen by the processor", Chosen}};
#if defined(__x86_64__) || defined(__i386__)
    loops.push_back({"any x86-64", Plain});
#endif
    const Run expected = Stream(Portable);
    for (const auto& [name, loop] : loops) {
        const Run actual = Stream(loop);
        ASSERT_EQ(actual.Output.size(), expected.Output.size());
        EXPECT_EQ(FirstBitDifference(expected.Output.data(), actual.Output.data(),
                                     expected.Output.size()),
                  -1)
            << name;
        EXPECT_EQ(std::memcmp(&expected.Filter, &actual.Filter, sizeof expected.Filter), 0) << name;
        // Up to the last member: the padding behind it is whatever a copy left.
        const size_t peakState = offsetof(TPeakControl, Started) + sizeof(bool);
        EXPECT_EQ(std::memcmp(&expected.Peaks, &actual.Peaks, peakState), 0) << name;
        EXPECT_EQ(actual.Limiter.Gain, expected.Limiter.Gain) << name;
        EXPECT_EQ(actual.Limiter.Estimate, expected.Limiter.Estimate) << name;
        EXPECT_LT(actual.Limiter.Gain, 0.99) << name << ": the limiter was at work";
    }
}

// The multiplex power the encoder publishes for the meters: silence leaves the
// pilot alone, 8 % of full scale, (0.08 / (19 / 75))^2 = -10.0 dBr; with the
// limiter on at -3 dBr, full-scale noise settles at the threshold.
TEST_F(SignalStages, PublishesTheMpxPowerItMeasures) {
    struct Case {
        const char* Name;
        bool Noise;
        TSignalStages Stages;
        double Low, High;  // dBr after 4 s
    };
    const Case cases[] = {
        {"silence", false, {}, -10.05, -9.95},
        {"noise, limited at -3 dBr", true, {false, false, true, -30}, -4.0, -3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ResetEncoderState();
        PublishSignalStages(c.Stages);
        NumSam = 9600;
        const std::vector<int16_t> noise = testing_support::MakeTestInput(9600, 8);
        const std::vector<int16_t> silence(2 * 9600, 0);
        std::vector<float> out(2 * 9600);
        for (int block = 0; block < 80; ++block)
            Chosen((c.Noise ? noise : silence).data(), out.data(), ckNone, 0, 9600);
        const float dbr = MeterReadings.MpxPowerDbr.load();
        EXPECT_GE(dbr, c.Low);
        EXPECT_LE(dbr, c.High);
        PublishSignalStages({});
    }
}

// The designer on the figures the stage runs and on others: the order it picks
// meets them, ripple and stopband alike, and every pole lies inside the unit
// circle.
TEST(ProtectionFilterDesign, MeetsItsFigures) {
    const std::vector<TEllipticFigures> figureSets = {
        ProtectionFilterFigures(),
        {192000.0, 15000.0, 19000.0, 0.5, 60.0},
        {48000.0, 3000.0, 4000.0, 1.0, 50.0},
    };
    for (const TEllipticFigures& figures : figureSets) {
        const std::vector<TBiquad> sections = DesignEllipticLowPass(figures);
        const std::string name = std::to_string(figures.PassbandEdge) + " Hz";
        double lowest = 1e9, highest = -1e9, stopband = -1e9;
        for (double f = 0.0; f <= figures.PassbandEdge; f += figures.PassbandEdge / 1000) {
            const double g = CascadeGainDb(sections, f, figures.SampleRate);
            lowest = std::min(lowest, g);
            highest = std::max(highest, g);
        }
        for (double f = figures.StopbandEdge; f <= figures.SampleRate / 2; f += 5.0)
            stopband = std::max(stopband, CascadeGainDb(sections, f, figures.SampleRate));
        EXPECT_NEAR(highest, figures.PassbandRippleDb / 2, 0.01) << name;
        EXPECT_NEAR(lowest, -figures.PassbandRippleDb / 2, 0.01) << name;
        EXPECT_LE(stopband, -figures.StopbandDb) << name;
        for (const TBiquad& q : sections) {
            EXPECT_LT(std::fabs(q.A2), 1.0) << name;
            EXPECT_LT(std::fabs(q.A1), 1.0 + q.A2) << name;  // the stability triangle
        }
    }
    EXPECT_EQ(DesignEllipticLowPass(ProtectionFilterFigures()).size(), size_t{kProtectionSections});
}

}  // namespace
}  // namespace quorvel
