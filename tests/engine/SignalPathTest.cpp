// The road of the signal through the engine: five silent buffers ahead of the
// first encoded one, and every recorded frame consumed once while the clocks
// drift apart.

#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/EngineTestRig.h"

namespace quorvel::testing {
namespace {

TEST(SignalPath, FiveSilentBuffersStandAheadOfTheFirstEncodedOne) {
    std::vector<double> means;
    bool channelsEqual = true;
    TVirtualRig rig;  // after what its sink writes to: its last stop still plays
    // Half scale on both channels: the composite's mean over a buffer is
    // 0.43 * (0.5 + 0.5); the pilot's whole periods add nothing.
    rig.Sim.SetSignal(WAVE_MAPPER, [](int16_t* frames, uint32_t count, uint64_t) {
        for (uint32_t i = 0; i < 2 * count; ++i) frames[i] = 16384;
    });
    rig.Sim.SetSink(WAVE_MAPPER, [&](const float* frames, uint32_t count, double) {
        double sum = 0.0;
        for (uint32_t i = 0; i < count; ++i) {
            sum += frames[2 * i];
            channelsEqual = channelsEqual && frames[2 * i] == frames[2 * i + 1];
        }
        means.push_back(sum / count);
    });
    rig.Engine.StartStream();
    rig.Run(1.0, 0.01);
    ASSERT_GE(means.size(), 12u);
    for (size_t b = 0; b < means.size(); ++b) {
        SCOPED_TRACE(b);
        EXPECT_NEAR(means[b], b < 5 ? 0.0 : 0.43, 1e-4);
    }
    EXPECT_TRUE(channelsEqual);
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
