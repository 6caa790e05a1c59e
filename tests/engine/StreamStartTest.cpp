// The state right after a start, the rings' geometry, the first completions and
// the counter lines.

#include <gtest/gtest.h>

#include "signal/BlockEncoder.h"
#include "tests/engine/EngineTestRig.h"

namespace quorvel::testing {
namespace {

std::vector<uint8_t> States(const TWaveRing& ring) {
    std::vector<uint8_t> states;
    for (const auto& state : ring.States) states.push_back(state.load());
    return states;
}

struct TGeometryCase {
    int Position;
    uint32_t InBytes;
    uint32_t OutBytes;
    uint32_t NumSam;
    uint32_t InBlock;
    uint32_t OutBlock;
};

class RingGeometry : public ::testing::TestWithParam<TGeometryCase> {};

TEST_P(RingGeometry, FollowsTheBarPosition) {
    const TGeometryCase& c = GetParam();
    TVirtualRig rig(c.Position);
    ASSERT_TRUE(rig.Engine.StartStream());
    const TWaveRing& in = rig.Engine.InRing;
    const TWaveRing& out = rig.Engine.OutRing;
    EXPECT_EQ(in.BufferBytes, c.InBytes);
    EXPECT_EQ(out.BufferBytes, c.OutBytes);
    EXPECT_EQ(NumSam.load(), c.NumSam);
    EXPECT_EQ(in.MemorySize, c.InBlock);
    EXPECT_EQ(out.MemorySize, c.OutBlock);
    EXPECT_EQ(in.Slack, 1024u);
    EXPECT_EQ(out.Slack, 0u);
    for (int i = 0; i < kRingSlots; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(in.Headers[i].lpData, in.Memory + i * (c.InBytes + 1024));
        EXPECT_EQ(out.Headers[i].lpData, out.Memory + i * c.OutBytes);
        EXPECT_EQ(in.HeaderPtrs[i], &in.Headers[i]);
        EXPECT_EQ(out.HeaderPtrs[i], &out.Headers[i]);
        EXPECT_EQ(in.Headers[i].dwBufferLength, c.InBytes);
        EXPECT_EQ(out.Headers[i].dwUser, static_cast<uintptr_t>(i));
        EXPECT_EQ(in.Corrections[i].Step, 0u);
        EXPECT_EQ(in.Corrections[i].Kind, ckNone);
    }
    // Every output buffer starts as silence.
    for (uint32_t b = 0; b < out.MemorySize; ++b) ASSERT_EQ(out.Memory[b], 0) << b;
    EXPECT_TRUE(rig.Host.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Positions, RingGeometry,
    ::testing::Values(TGeometryCase{768, 152, 304, 38, 18816, 4864},
                      TGeometryCase{192000, 38400, 76800, 9600, 630784, 1228800},
                      TGeometryCase{768000, 153600, 307200, 38400, 2473984, 4915200},
                      TGeometryCase{5163, 1032, 2064, 258, 32896, 33024}));

TEST(StreamStart, StateRightAfterTheStart) {
    TVirtualRig rig;
    rig.Engine.PlayButtonClick();
    TStreamEngine& e = rig.Engine;
    EXPECT_EQ(e.FInQueued.load(), 4);
    EXPECT_EQ(e.FOutQueued.load(), 4);
    EXPECT_FALSE(e.FStopping.load());
    EXPECT_FALSE(e.FStopped.load());
    EXPECT_EQ(States(e.InRing),
              (std::vector<uint8_t>{2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(States(e.OutRing),
              (std::vector<uint8_t>{1, 1, 1, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(e.InRing.LB.load(), 3);
    EXPECT_EQ(e.OutRing.LB.load(), 3);
    EXPECT_EQ(e.InRing.LPB.load(), -1);
    EXPECT_EQ(e.OutRing.LPB.load(), 4);
    EXPECT_EQ(e.PiC.load(), 0);
    EXPECT_EQ(e.PoC.load(), 1);
    EXPECT_EQ(e.PlayButtonCaption(), "Stop");
    EXPECT_TRUE(e.Streaming());
    EXPECT_EQ(rig.Host.Caption, "Stop");
    EXPECT_FALSE(rig.Host.ControlsEnabled);
    EXPECT_EQ(rig.Host.FallBackStores, 1);
    EXPECT_EQ(rig.Sim.QueuedHeaders(kIn, WAVE_MAPPER), 4u);
    EXPECT_EQ(rig.Sim.QueuedHeaders(kOut, WAVE_MAPPER), 4u);
    EXPECT_TRUE(rig.Sim.IsRunning(kIn, WAVE_MAPPER));
    EXPECT_TRUE(rig.Sim.IsRunning(kOut, WAVE_MAPPER));
    EXPECT_EQ(
        e.CounterLines(),
        (std::array<std::string, 4>{
            "Rc: 0  Sync: 0  SCup: 0  SCdown: 0", "In: 4  Out: 4  PiC: 0  PoC: 1  NumSam: 9600",
            "iLB: 3  oLB: 3  iLPB: -1  oLPB: 4", "AddBytes: 0  InBLen: 0"}));
}

TEST(StreamStart, TheChosenDevicesAreOpened) {
    TVirtualRig rig;
    rig.Sim.SetDeviceNames(kIn, {"a", "b"});
    rig.Sim.SetDeviceNames(kOut, {"c", "d", "e"});
    rig.Host.InputId = 1;
    rig.Host.OutputId = 2;
    ASSERT_TRUE(rig.Engine.StartStream());
    EXPECT_TRUE(rig.Sim.IsOpen(kIn, 1));
    EXPECT_TRUE(rig.Sim.IsOpen(kOut, 2));
    EXPECT_FALSE(rig.Sim.IsOpen(kIn, WAVE_MAPPER));
    EXPECT_FALSE(rig.Sim.IsOpen(kOut, WAVE_MAPPER));
}

// One device is held back so that the other's first completion runs alone.
struct TFirstCompletionCase {
    const char* Name;
    TSimDirection Held;
    int32_t InQueued, OutQueued;
    int32_t ILB, OLB, ILPB, OLPB;
    int32_t PiC, PoC;
    std::vector<uint8_t> InStates, OutStates;
};

void PrintTo(const TFirstCompletionCase& c, std::ostream* out) {
    *out << c.Name;
}

class FirstCompletion : public ::testing::TestWithParam<TFirstCompletionCase> {};

TEST_P(FirstCompletion, MovesTheRingsAsDescribed) {
    const TFirstCompletionCase& c = GetParam();
    TVirtualRig rig;
    ASSERT_TRUE(rig.Engine.StartStream());
    rig.Sim.SetStalled(c.Held, WAVE_MAPPER, true);
    rig.Sim.Advance(rig.BufferSeconds() * 1.5);
    TStreamEngine& e = rig.Engine;
    EXPECT_EQ(e.FInQueued.load(), c.InQueued);
    EXPECT_EQ(e.FOutQueued.load(), c.OutQueued);
    EXPECT_EQ(e.InRing.LB.load(), c.ILB);
    EXPECT_EQ(e.OutRing.LB.load(), c.OLB);
    EXPECT_EQ(e.InRing.LPB.load(), c.ILPB);
    EXPECT_EQ(e.OutRing.LPB.load(), c.OLPB);
    EXPECT_EQ(e.PiC.load(), c.PiC);
    EXPECT_EQ(e.PoC.load(), c.PoC);
    EXPECT_EQ(States(e.InRing), c.InStates);
    EXPECT_EQ(States(e.OutRing), c.OutStates);
    EXPECT_TRUE(rig.Host.Messages().empty());
    EXPECT_EQ(rig.Host.StopTimerEnables.load(), 0);
    rig.Sim.SetStalled(c.Held, WAVE_MAPPER, false);  // so the closing stop can drain
}

INSTANTIATE_TEST_SUITE_P(
    Slots, FirstCompletion,
    ::testing::Values(
        // Input slot 0 comes back: slots 4 to 15 are queued, 15 buffers held, and
        // the pump encodes slot 0 into output slot 5, behind five silent buffers,
        // and queues both the fifth silent one and it at once.
        TFirstCompletionCase{"Input",
                             kOut,
                             15,
                             6,
                             15,
                             5,
                             0,
                             5,
                             0,
                             0,
                             {0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
                             {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Output slot 0 comes back: the fifth silent buffer (slot 4) is queued.
        TFirstCompletionCase{"Output",
                             kIn,
                             4,
                             4,
                             3,
                             4,
                             -1,
                             4,
                             0,
                             2,
                             {2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                             {0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.Name); });

// In step: every completion pair is encoded, the input holds 15 buffers, the
// output the primed ones plus each one filled, and nothing is corrected.
TEST(StreamStart, EqualClocksSettleWithoutCorrection) {
    TVirtualRig rig;
    ASSERT_TRUE(rig.Engine.StartStream());
    rig.Run(2.0, 0.01);
    TStreamEngine& e = rig.Engine;
    EXPECT_EQ(e.FInQueued.load(), 15);
    EXPECT_GE(e.FOutQueued.load(), 4);
    EXPECT_EQ(e.SCup.load() + e.SCdown.load(), 0u);
    EXPECT_EQ(e.Rc.load(), 0);
    EXPECT_GE(e.TotalBuffersEncoded.load(), 38u);
    EXPECT_TRUE(rig.Host.Messages().empty());
}

TEST(StreamStart, OpenAndCloseNotificationsChangeNothing) {
    TVirtualRig rig;
    ASSERT_TRUE(rig.Engine.StartStream());
    const std::array<std::string, 4> before = rig.Engine.CounterLines();
    TStreamEngine::WaveOutCallback(nullptr, MM_WOM_OPEN, &rig.Engine, nullptr);
    TStreamEngine::WaveOutCallback(nullptr, MM_WOM_CLOSE, &rig.Engine, nullptr);
    TStreamEngine::WaveInCallback(nullptr, MM_WIM_OPEN, &rig.Engine, nullptr);
    TStreamEngine::WaveInCallback(nullptr, MM_WIM_CLOSE, &rig.Engine, nullptr);
    EXPECT_EQ(rig.Engine.CounterLines(), before);
}

TEST(StreamStart, SkipCountSkipsOnlyInputPumpsAndStopsAtZero) {
    TVirtualRig rig;
    ASSERT_TRUE(rig.Engine.StartStream());
    rig.Run(1.0, 0.01);
    TStreamEngine& e = rig.Engine;
    e.Button1Click();
    EXPECT_EQ(e.SkipCount.load(), 100);
    // Output held: only input completions arrive, none of them pumps.
    rig.Sim.SetStalled(kOut, WAVE_MAPPER, true);
    const uint64_t encoded = e.TotalBuffersEncoded.load();
    rig.Sim.Advance(rig.BufferSeconds() * 3 + 0.001);
    EXPECT_EQ(e.SkipCount.load(), 97);
    EXPECT_EQ(e.TotalBuffersEncoded.load(), encoded);
    // Output completions still pump.
    rig.Sim.SetStalled(kOut, WAVE_MAPPER, false);
    rig.Sim.Advance(rig.BufferSeconds() + 0.001);
    EXPECT_GT(e.TotalBuffersEncoded.load(), encoded);
    rig.Run(8.0, 0.01);
    EXPECT_EQ(e.SkipCount.load(), 0);
}

TEST(StreamStart, ASecondStartBuildsTheSameRings) {
    TVirtualRig rig(7680);
    ASSERT_TRUE(rig.Engine.StartStream());
    const uint32_t size = rig.Engine.InRing.MemorySize;
    const std::array<std::string, 4> lines = rig.Engine.CounterLines();
    rig.Run(0.3);
    ASSERT_TRUE(rig.Engine.StopStream());
    ASSERT_TRUE(rig.Engine.StartStream());
    EXPECT_EQ(rig.Engine.InRing.MemorySize, size);
    EXPECT_EQ(rig.Engine.CounterLines()[1], lines[1]);
    EXPECT_EQ(rig.Engine.CounterLines()[2], lines[2]);
}

}  // namespace
}  // namespace quorvel::testing
