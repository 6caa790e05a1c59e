// When the encoder's frames leave the output, as the engine tells it from the
// output buffers' stamps and the device's clock (FramePlayingIn): judged by
// the moments the simulated device really plays each frame. The encoder here
// labels every frame it writes with its number in the encoder's count, so the
// device's sink can say when that frame ended.

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "signal/BlockEncoder.h"
#include "signal/RdsStage.h"
#include "tests/engine/EngineTestRig.h"

namespace quorvel::testing {
namespace {

// The real encoder (which moves the count on), then each frame's number in
// place of its sound: the high and the low bits, each exact in a float.
void LabellingEncoder(const int16_t* input, float* output, uint8_t kind, uint32_t step,
                      uint32_t inputFrames) {
    EncodeBlock(input, output, kind, step, inputFrames);
    const uint32_t frames = NumSam.load(std::memory_order_relaxed);
    const uint64_t end = RdsStageFrame();
    for (uint32_t k = 0; k < frames; ++k) {
        const uint64_t frame = end - frames + k;
        output[2 * k] = static_cast<float>(frame >> 16);
        output[2 * k + 1] = static_cast<float>(frame & 0xFFFF);
    }
}

struct TTimingCase {
    const char* Name;
    int BarPosition;       // the buffer size
    double Wander;         // the stamps' saw-tooth, seconds
    double BurstSeconds;   // the host's rhythm of handing buffers back
    double LateSeconds;
    double Tolerance;      // how far a frame may play from the moment asked for
};

void PrintTo(const TTimingCase& c, std::ostream* out) {
    *out << c.Name;
}

class OutputTiming : public ::testing::TestWithParam<TTimingCase> {};

TEST_P(OutputTiming, TheFrameNamedPlaysAtTheMomentAskedFor) {
    const TTimingCase& c = GetParam();
    TVirtualRig rig(c.BarPosition);
    rig.Sim.SetStampWander(kOut, WAVE_MAPPER, c.Wander);
    rig.Sim.SetRhythm(kOut, WAVE_MAPPER, c.BurstSeconds, c.LateSeconds);
    std::map<uint64_t, double> played;  // frame number -> the moment it ended
    rig.Sim.SetSink(WAVE_MAPPER, [&](const float* frames, uint32_t count, double end) {
        for (uint32_t k = 0; k < count; ++k) {
            const uint64_t frame = (static_cast<uint64_t>(frames[2 * k]) << 16) +
                                   static_cast<uint64_t>(frames[2 * k + 1]);
            if (frame != 0)
                played[frame] = end - (count - 1 - k) / static_cast<double>(kSimSampleRate);
        }
    });
    rig.Engine.SetBlockEncoder(&LabellingEncoder);
    int64_t frame = 0;
    EXPECT_FALSE(rig.Engine.FramePlayingIn(1.0, frame)) << "no stream, no timing";

    ASSERT_TRUE(rig.Engine.StartStream());
    // Known once the pump takes a slot back that held an encoded buffer: a
    // ring of buffers after the first.
    rig.Run(1.0 + kRingSlots * rig.BufferSeconds(), 0.01);
    struct TAsked {
        int64_t Frame;
        double At;
    };
    std::vector<TAsked> asked;
    for (double ahead : {0.3, 1.0, 2.5}) {
        ASSERT_TRUE(rig.Engine.FramePlayingIn(ahead, frame)) << "once a ring of buffers has played";
        asked.push_back({frame, rig.Sim.Now() + ahead});
        rig.Run(0.37, 0.01);
    }
    rig.Run(3.0, 0.01);
    for (const TAsked& a : asked) {
        const auto found = played.find(static_cast<uint64_t>(a.Frame));
        ASSERT_NE(found, played.end()) << "frame " << a.Frame << " was never played";
        EXPECT_NEAR(found->second, a.At, c.Tolerance) << "frame " << a.Frame;
    }
    rig.Engine.StopStream();
}

// 50, 10 and 200 ms buffers; stamps as a card's, wandering as a sound
// server's (by up to 4 ms), and handed back late and in bursts.
INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputTiming,
    ::testing::Values(TTimingCase{"ExactStamps50ms", 192000, 0.0, 0.0, 0.0, 1e-4},
                      TTimingCase{"ExactStamps10ms", 38400, 0.0, 0.0, 0.0, 1e-4},
                      TTimingCase{"ExactStamps200ms", 768000, 0.0, 0.0, 0.0, 1e-4},
                      TTimingCase{"WanderingStamps", 192000, 0.004, 0.0, 0.0, 0.004},
                      TTimingCase{"LateBursts", 192000, 0.0, 0.02, 0.015, 1e-4}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace quorvel::testing
