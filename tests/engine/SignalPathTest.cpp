// The road of the signal through the engine: silent buffers ahead of the
// first encoded one, each encoded buffer at the output at once, and every
// recorded frame consumed once while the clocks drift apart.

#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/EngineTestRig.h"

namespace quorvel::testing {
namespace {

// Silence ahead of the first encoded buffer: five buffers, but never less than
// 100 ms; the ring's 16 slots allow twelve at most.
struct TSilenceCase {
    const char* Name;
    int BarPosition;
    size_t SilentBuffers;
};

void PrintTo(const TSilenceCase& c, std::ostream* out) {
    *out << c.Name;
}

class SilenceAhead : public ::testing::TestWithParam<TSilenceCase> {};

TEST_P(SilenceAhead, StandsBeforeTheFirstEncodedBufferAndThePlayGoesOnWithoutAGap) {
    const TSilenceCase& c = GetParam();
    std::vector<double> means;
    std::vector<bool> silent;
    bool channelsEqual = true;
    double lastEnd = -1.0;
    double widestGap = 0.0;
    TVirtualRig rig(c.BarPosition);  // after what its sink writes to: its last stop still plays
    // Half scale on both channels: the composite's mean over a buffer is
    // 0.43 * (0.5 + 0.5); the pilot adds little (nothing over whole periods).
    rig.Sim.SetSignal(WAVE_MAPPER, [](int16_t* frames, uint32_t count, uint64_t) {
        for (uint32_t i = 0; i < 2 * count; ++i) frames[i] = 16384;
    });
    rig.Sim.SetSink(WAVE_MAPPER, [&](const float* frames, uint32_t count, double end) {
        double sum = 0.0;
        bool zero = true;
        for (uint32_t i = 0; i < count; ++i) {
            sum += frames[2 * i];
            zero = zero && frames[2 * i] == 0.0f;
            channelsEqual = channelsEqual && frames[2 * i] == frames[2 * i + 1];
        }
        means.push_back(sum / count);
        silent.push_back(zero);
        if (lastEnd >= 0)
            widestGap = std::max(widestGap, end - count / double(kSimSampleRate) - lastEnd);
        lastEnd = end;
    });
    rig.Engine.StartStream();
    rig.Run((c.SilentBuffers + 8) * rig.BufferSeconds(), rig.BufferSeconds() / 10);
    ASSERT_GE(means.size(), c.SilentBuffers + 6);
    for (size_t b = 0; b < means.size(); ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(silent[b], b < c.SilentBuffers);
        if (b >= c.SilentBuffers) {
            EXPECT_NEAR(means[b], 0.43, 0.01);
        }
    }
    EXPECT_TRUE(channelsEqual);
    EXPECT_LT(widestGap, 1e-9) << "the output played nothing for a while";
    EXPECT_EQ(rig.Engine.CounterLines()[0], "Rc: 0  Sync: 0  SCup: 0  SCdown: 0");
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, SilenceAhead,
    ::testing::Values(TSilenceCase{"Default50ms", 192000, 5},
                      TSilenceCase{"Exactly20ms", 76800, 5},  // 5 x 20 ms = 100 ms
                      TSilenceCase{"JustUnder20ms", 76760, 6},
                      TSilenceCase{"TenMs", 38400, 10},
                      TSilenceCase{"Smallest", 768, 12}),
    [](const auto& info) { return std::string(info.param.Name); });

// A sound server hands an output buffer back only once it has played it, long
// after it took it. The buffer the pump encodes goes to the output at once all
// the same: here the output hands nothing back at all, and still holds every
// buffer encoded.
TEST(SignalPath, AnEncodedBufferGoesToTheOutputWithoutWaitingForOneToComeBack) {
    TVirtualRig rig;
    rig.Sim.SetStalled(kOut, WAVE_MAPPER, true);
    rig.Engine.StartStream();
    rig.Run(0.01);
    const uint32_t primed = rig.Sim.QueuedHeaders(kOut, WAVE_MAPPER);
    EXPECT_EQ(primed, 4u) << "the silent buffers but the last";
    for (uint32_t recorded = 1; recorded <= 6; ++recorded) {
        rig.Run(rig.BufferSeconds());
        SCOPED_TRACE(recorded);
        // The last silent buffer goes with the first encoded one.
        EXPECT_EQ(rig.Sim.QueuedHeaders(kOut, WAVE_MAPPER), primed + 1 + recorded);
    }
    rig.Sim.SetStalled(kOut, WAVE_MAPPER, false);  // so that the stop's drain ends
}

struct TDriftCase {
    double Ppm;
    int Position;
};

void PrintTo(const TDriftCase& c, std::ostream* out) {
    *out << c.Ppm << " ppm at " << c.Position;
}

class DriftAccounting : public ::testing::TestWithParam<TDriftCase> {};

// Half a minute with the input clock off: corrections in the right direction, no
// restart, and recorded = consumed + dropped + waiting at every check.
TEST_P(DriftAccounting, EveryRecordedFrameIsConsumedOnce) {
    const TDriftCase& c = GetParam();
    TVirtualRig rig(c.Position);
    rig.Sim.SetRateOffsetPpm(kIn, WAVE_MAPPER, c.Ppm);
    rig.Engine.StartStream();
    for (int second = 0; second < 30; ++second) {
        rig.Run(1.0, 0.05);
        const TStreamEngine& e = rig.Engine;
        ASSERT_EQ(rig.Sim.FramesRecorded(WAVE_MAPPER), e.TotalFramesRecorded.load());
        ASSERT_EQ(e.TotalFramesRecorded.load(),
                  e.TotalFramesConsumed.load() + e.TotalFramesDropped.load() + WaitingFrames(e))
            << "at second " << second;
    }
    EXPECT_EQ(rig.Engine.Rc.load(), 0);
    EXPECT_FALSE(rig.Engine.FStopping.load());
    if (c.Ppm > 0) {
        EXPECT_GT(rig.Engine.SCup.load(), 0u);
        EXPECT_EQ(rig.Engine.SCdown.load(), 0u);
    } else {
        EXPECT_GT(rig.Engine.SCdown.load(), 0u);
        EXPECT_EQ(rig.Engine.SCup.load(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Clocks, DriftAccounting,
                         ::testing::Values(TDriftCase{5000, 768}, TDriftCase{-5000, 768},
                                           TDriftCase{5000, 192000}, TDriftCase{-2500, 192000}));

}  // namespace
}  // namespace quorvel::testing
