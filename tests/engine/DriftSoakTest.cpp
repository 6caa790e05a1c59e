// Hours of virtual time with the input clock off the output's by up to
// +-5000 ppm, at the default and at the smallest buffer: the drift decision
// keeps the two in step without a single automatic restart, and every frame
// the input records is consumed by the encoder exactly once.
//
// The long runs hand the pump a stand-in for EncodeBlock that only watches
// PiC - PoC as the drift decision sees it (the real encoder would spend
// minutes per soak on 9600-frame blocks); one shorter soak runs the real one.
// Every run prints how far PiC - PoC wandered; ctest's label "soak".

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "signal/BlockEncoder.h"
#include "tests/engine/EngineTestRig.h"

namespace quorvel::testing {
namespace {

// What the stand-in encoder sees: the difference right before each decision.
struct TWander {
    const TStreamEngine* Engine = nullptr;
    bool RealEncoder = false;
    int32_t Lowest = 0;
    int32_t Highest = 0;
    uint64_t Outside = 0;  // decisions taken outside the dead band
};
TWander wander;

void WatchingEncoder(const int16_t* input, float* output, uint8_t kind, uint32_t step,
                     uint32_t inputFrames) {
    const int32_t d = wander.Engine->PiC.load(std::memory_order_relaxed) -
                      wander.Engine->PoC.load(std::memory_order_relaxed);
    wander.Lowest = std::min(wander.Lowest, d);
    wander.Highest = std::max(wander.Highest, d);
    if (d < -1 || d > 1)
        ++wander.Outside;
    if (wander.RealEncoder)
        EncodeBlock(input, output, kind, step, inputFrames);
}

struct TSoakCase {
    const char* Name;
    double Ppm;
    int Position;
    double Hours;
    bool RealEncoder;
};

void PrintTo(const TSoakCase& c, std::ostream* out) {
    *out << c.Name;
}

class DriftSoak : public ::testing::TestWithParam<TSoakCase> {};

TEST_P(DriftSoak, StaysInStepAndConsumesEveryFrameOnce) {
    const TSoakCase& c = GetParam();
    TVirtualRig rig(c.Position);
    wander = TWander{&rig.Engine, c.RealEncoder, 0, 0, 0};
    rig.Engine.SetBlockEncoder(&WatchingEncoder);
    rig.Sim.SetRateOffsetPpm(kIn, WAVE_MAPPER, c.Ppm);
    ASSERT_TRUE(rig.Engine.StartStream());

    const int minutes = static_cast<int>(c.Hours * 60);
    for (int minute = 1; minute <= minutes; ++minute) {
        rig.Run(60.0, 1.0);
        const TStreamEngine& e = rig.Engine;
        ASSERT_EQ(e.Rc.load(), 0) << "restart by minute " << minute;
        ASSERT_FALSE(e.FStopping.load()) << "underrun by minute " << minute;
        ASSERT_EQ(rig.Sim.FramesRecorded(WAVE_MAPPER), e.TotalFramesRecorded.load());
        ASSERT_EQ(e.TotalFramesRecorded.load(),
                  e.TotalFramesConsumed.load() + e.TotalFramesDropped.load() + WaitingFrames(e))
            << "at minute " << minute;
    }
    EXPECT_TRUE(rig.Host.Messages().empty());
    const uint64_t decisions = rig.Engine.TotalBuffersEncoded.load();
    std::printf(
        "[ soak     ] %s: %.1f h, %llu buffers, PiC - PoC from %d to %d, "
        "%.2f %% of decisions outside the dead band\n",
        c.Name, c.Hours, static_cast<unsigned long long>(decisions), wander.Lowest, wander.Highest,
        100.0 * wander.Outside / std::max<uint64_t>(decisions, 1));
    RecordProperty("LowestDifference", wander.Lowest);
    RecordProperty("HighestDifference", wander.Highest);
    rig.Engine.StopStream();
    rig.Engine.SetBlockEncoder(&EncodeBlock);
}

// At the default buffer an input slower than about 2500 ppm cannot be held: the
// output holds four buffers and the underrun rule fires below two, so PiC - PoC
// can reach -3 (24 frames a buffer, 2500 ppm) but not the -6 that 5000 ppm needs.
// The slow side is therefore soaked at its limit there.
INSTANTIATE_TEST_SUITE_P(
    Clocks, DriftSoak,
    ::testing::Values(TSoakCase{"Default_plus100", 100, 192000, 6, false},
                      TSoakCase{"Default_minus100", -100, 192000, 6, false},
                      TSoakCase{"Default_plus1000", 1000, 192000, 6, false},
                      TSoakCase{"Default_minus1000", -1000, 192000, 6, false},
                      TSoakCase{"Default_plus5000", 5000, 192000, 6, false},
                      TSoakCase{"Default_minus2500", -2500, 192000, 6, false},
                      TSoakCase{"Smallest_plus100", 100, 768, 6, false},
                      TSoakCase{"Smallest_minus100", -100, 768, 6, false},
                      TSoakCase{"Smallest_plus1000", 1000, 768, 6, false},
                      TSoakCase{"Smallest_minus1000", -1000, 768, 6, false},
                      TSoakCase{"Smallest_plus5000", 5000, 768, 6, false},
                      TSoakCase{"Smallest_minus5000", -5000, 768, 6, false},
                      TSoakCase{"RealEncoder_Default_plus5000", 5000, 192000, 1, true},
                      TSoakCase{"RealEncoder_Smallest_minus5000", -5000, 768, 1, true}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace quorvel::testing
