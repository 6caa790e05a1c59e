// Stopping: the drain, nested and repeated stops, the underrun rule and the
// automatic restart, and who may cancel it.

#include <gtest/gtest.h>

#include "tests/engine/EngineTestRig.h"

namespace quorvel::testing {
namespace {

// Everything a finished stop leaves behind.
void ExpectCleanlyStopped(TVirtualRig& rig, uint32_t closesEach = 1) {
    TStreamEngine& e = rig.Engine;
    EXPECT_TRUE(e.FStopping.load());
    EXPECT_TRUE(e.FStopped.load());
    EXPECT_EQ(e.FInQueued.load(), 0);
    EXPECT_EQ(e.FOutQueued.load(), 0);
    EXPECT_EQ(e.InRing.Memory, nullptr);
    EXPECT_EQ(e.OutRing.Memory, nullptr);
    EXPECT_EQ(e.PlayButtonCaption(), "Start");
    EXPECT_FALSE(e.Streaming());
    EXPECT_EQ(rig.Host.Caption, "Start");
    EXPECT_TRUE(rig.Host.ControlsEnabled);
    for (TSimDirection direction : {kIn, kOut}) {
        EXPECT_FALSE(rig.Sim.IsOpen(direction, WAVE_MAPPER));
        EXPECT_EQ(rig.Sim.CloseCount(direction, WAVE_MAPPER), closesEach);
        EXPECT_EQ(rig.Sim.HeadersQueuedTotal(direction, WAVE_MAPPER),
                  rig.Sim.HeadersReturnedTotal(direction, WAVE_MAPPER));
    }
    EXPECT_EQ(rig.Sim.ContractViolations(), 0u);
}

using TStopAction = bool (*)(TStreamEngine&);

struct TStopCase {
    const char* Name;
    TStopAction Stop;
};

void PrintTo(const TStopCase& c, std::ostream* out) {
    *out << c.Name;
}

class StopFlavours : public ::testing::TestWithParam<TStopCase> {};

TEST_P(StopFlavours, DrainCloseAndRelease) {
    TVirtualRig rig;
    rig.Engine.PlayButtonClick();
    rig.Run(1.0, 0.01);
    EXPECT_TRUE(GetParam().Stop(rig.Engine));
    ExpectCleanlyStopped(rig);
    EXPECT_EQ(rig.Host.ControlEnables, 1);
    // Every buffer the input held was filled before the stop ended.
    EXPECT_EQ(rig.Engine.TotalFramesRecorded.load(), rig.Sim.FramesRecorded(WAVE_MAPPER));
    EXPECT_TRUE(rig.Host.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, StopFlavours,
    ::testing::Values(TStopCase{"Button",
                                [](TStreamEngine& e) {
                                    e.PlayButtonClick();
                                    return e.FStopped.load();
                                }},
                      TStopCase{"StopStream", [](TStreamEngine& e) { return e.StopStream(); }},
                      TStopCase{"StopForClose", [](TStreamEngine& e) { return e.StopForClose(); }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(StreamStop, OnAStoppedEngineReturnsAtOnce) {
    TVirtualRig rig;
    EXPECT_TRUE(rig.Engine.StopStream());
    EXPECT_TRUE(rig.Engine.StopForClose());
    EXPECT_EQ(rig.Host.ProcessEventsCalls, 0);
    EXPECT_EQ(rig.Engine.PlayButtonCaption(), "Start");
    EXPECT_EQ(rig.Sim.CloseCount(kIn, WAVE_MAPPER), 0u);
    EXPECT_EQ(rig.Sim.CloseCount(kOut, WAVE_MAPPER), 0u);
}

TEST(StreamStop, StopWaitsUntilTheInputHasFilledEveryBufferItHolds) {
    TVirtualRig rig;
    rig.Engine.StartStream();
    rig.Run(1.0, 0.01);
    ASSERT_EQ(rig.Engine.FInQueued.load(), 15);
    const double before = rig.Sim.Now();
    rig.Engine.StopStream();
    // 15 buffers of 50 ms each were still held.
    EXPECT_GE(rig.Sim.Now() - before, 14 * rig.BufferSeconds());
    ExpectCleanlyStopped(rig);
}

// Stops run inside the drain of another stop: each device is closed once, each
// ring released once, and the outer stop finds nothing left to do.
struct TNestedCase {
    const char* Name;
    bool (*Inner)(TStreamEngine&);
};

void PrintTo(const TNestedCase& c, std::ostream* out) {
    *out << c.Name;
}

class NestedStop : public ::testing::TestWithParam<TNestedCase> {};

TEST_P(NestedStop, IsHarmless) {
    TVirtualRig rig;
    rig.Engine.PlayButtonClick();
    rig.Run(0.5, 0.01);
    int nested = 0;
    rig.Host.OnProcessEvents = [&] {
        rig.Step(TVirtualRig::kEventStep);
        if (nested++ == 3)
            GetParam().Inner(rig.Engine);
    };
    EXPECT_TRUE(rig.Engine.StopStream());
    ExpectCleanlyStopped(rig);
    EXPECT_EQ(rig.Host.ControlEnables, 1);
    EXPECT_TRUE(rig.Engine.StopStream());  // and once more, afterwards
    ExpectCleanlyStopped(rig);
}

INSTANTIATE_TEST_SUITE_P(
    Inner, NestedStop,
    ::testing::Values(TNestedCase{"StopStream", [](TStreamEngine& e) { return e.StopStream(); }},
                      TNestedCase{"Button",
                                  [](TStreamEngine& e) {
                                      e.PlayButtonClick();
                                      return true;
                                  }},
                      TNestedCase{"Close", [](TStreamEngine& e) { return e.StopForClose(); }}),
    [](const auto& info) { return std::string(info.param.Name); });

// A refused output buffer stalls the pump at its slot; the output runs dry, the
// underrun rule fires once and the stream restarts with fresh rings, silently.
class Underrun : public ::testing::Test {
  protected:
    void SetUp() override {
        rig.Engine.PlayButtonClick();
        rig.Run(0.5, 0.01);
        rig.Sim.FailCall(kOut, WAVE_MAPPER, TSimCall::Queue, 1, MMSYSERR_INVALHANDLE);
    }
    // Runs until the underrun rule has fired, before StopTimer's event.
    void RunUntilUnderrun() {
        for (int i = 0; i < 4000 && !rig.Engine.FStopping.load(); ++i) rig.Sim.Advance(0.001);
        ASSERT_TRUE(rig.Engine.FStopping.load());
        ASSERT_TRUE(rig.Host.StopTimerEnabled.load());
    }
    TVirtualRig rig;
};

TEST_F(Underrun, RestartsTheStreamAndCountsIt) {
    RunUntilUnderrun();
    rig.Run(2.0);
    TStreamEngine& e = rig.Engine;
    EXPECT_EQ(e.Rc.load(), 1);
    EXPECT_EQ(rig.Host.StopTimerEnables.load(), 1);
    EXPECT_FALSE(e.FStopping.load());
    EXPECT_FALSE(e.FRestartPending.load());
    EXPECT_EQ(e.PlayButtonCaption(), "Stop");
    EXPECT_EQ(rig.Sim.OpenCount(kOut, WAVE_MAPPER), 2u);
    EXPECT_EQ(rig.Sim.CloseCount(kIn, WAVE_MAPPER), 1u);
    EXPECT_EQ(rig.Host.ControlEnables, 1);  // briefly enabled during the restart
    EXPECT_EQ(e.FInQueued.load(), 15);
    EXPECT_EQ(rig.Host.Messages(), (std::vector<TShownMessage>{{"Wave out error: 5", "error"}}));
    EXPECT_EQ(rig.Sim.ContractViolations(), 0u);
    // A manual start afterwards counts from 0 again.
    e.PlayButtonClick();
    e.PlayButtonClick();
    EXPECT_EQ(e.Rc.load(), 0);
}

TEST_F(Underrun, FiresOnceWhileDraining) {
    RunUntilUnderrun();
    rig.Sim.Advance(0.009);  // more completions before the timer's event
    EXPECT_EQ(rig.Host.StopTimerEnables.load(), 1);
}

TEST_F(Underrun, UsersStopBeforeTheTimerCancelsTheRestart) {
    RunUntilUnderrun();
    rig.Engine.PlayButtonClick();  // caption still "Stop": the user's stop
    rig.Run(1.0);
    rig.Engine.StopTimerTimer();  // a late event changes nothing
    ExpectCleanlyStopped(rig);
    EXPECT_EQ(rig.Engine.Rc.load(), 0);
    EXPECT_EQ(rig.Sim.OpenCount(kOut, WAVE_MAPPER), 1u);
}

TEST_F(Underrun, UsersStopDuringTheRestartsDrainCancelsIt) {
    RunUntilUnderrun();
    bool pressed = false;
    rig.Host.OnProcessEvents = [&] {
        rig.Step(TVirtualRig::kEventStep);
        if (!pressed && rig.Engine.FRestartPending.load()) {
            pressed = true;
            rig.Engine.PlayButtonClick();
        }
    };
    rig.Run(2.0);
    ASSERT_TRUE(pressed);
    ExpectCleanlyStopped(rig);
    EXPECT_EQ(rig.Engine.Rc.load(), 0);
    EXPECT_EQ(rig.Sim.OpenCount(kIn, WAVE_MAPPER), 1u);
}

TEST_F(Underrun, CloseDuringTheRestartsDrainNeverRestarts) {
    RunUntilUnderrun();
    bool closed = false;
    rig.Host.OnProcessEvents = [&] {
        rig.Step(TVirtualRig::kEventStep);
        if (!closed && rig.Engine.FRestartPending.load())
            closed = rig.Engine.StopForClose();
    };
    rig.Run(2.0);
    ASSERT_TRUE(closed);
    ExpectCleanlyStopped(rig);
    EXPECT_EQ(rig.Sim.OpenCount(kIn, WAVE_MAPPER), 1u);
}

TEST(StreamStop, StalledOutputEndsInARestartOnceReleased) {
    TVirtualRig rig;
    rig.Engine.PlayButtonClick();
    rig.Run(0.5, 0.01);
    rig.Sim.SetStalled(kOut, WAVE_MAPPER, true);
    // The input runs out of free slots, the underrun rule fires and the stop's
    // drain waits for the held output buffers until the device lets them go.
    const double release = rig.Sim.Now() + 1.5;
    bool drained = false;
    rig.Host.OnProcessEvents = [&] {
        rig.Step(TVirtualRig::kEventStep);
        drained = true;
        if (rig.Sim.Now() >= release)
            rig.Sim.SetStalled(kOut, WAVE_MAPPER, false);
    };
    rig.Run(3.0);
    EXPECT_TRUE(drained);
    EXPECT_EQ(rig.Engine.Rc.load(), 1);
    EXPECT_EQ(rig.Engine.PlayButtonCaption(), "Stop");
    EXPECT_TRUE(rig.Host.Messages().empty());
}

TEST(StreamStop, DestroyingARunningEngineStopsItWithoutRestart) {
    TSimulatedWaveSystem sim;
    TTestHost host;
    host.OnProcessEvents = [&] { sim.Advance(0.001); };
    EnsureCarrierTables();
    {
        TStreamEngine engine(sim, host);
        engine.PlayButtonClick();
        sim.Advance(0.3);
    }
    EXPECT_FALSE(sim.IsOpen(kIn, WAVE_MAPPER));
    EXPECT_FALSE(sim.IsOpen(kOut, WAVE_MAPPER));
    EXPECT_EQ(sim.ContractViolations(), 0u);
}

}  // namespace
}  // namespace quorvel::testing
