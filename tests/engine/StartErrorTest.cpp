// "Start error": an output that will not start. Whatever the devices hand back
// and whatever the message box does meanwhile, the engine ends stopped, with
// every device closed, the rings released and no automatic restart.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/engine/EngineTestRig.h"

namespace quorvel::testing {
namespace {

constexpr int kMapper = WAVE_MAPPER;
// Virtual seconds after which a drain is taken for hung: the watchdog then lets
// both devices go, so that a hang shows up as a failure.
constexpr double kHungAfter = 30.0;

struct TStartErrorCase {
    const char* Name;
    bool GivesUpLikePortAudio;  // a failed start hands every buffer back at once
    uint32_t RestartFailures;   // 2: the recovery's own restart fails too
    bool BoxRunsEventLoop;      // the message box processes events while open
    bool ClickStartWhileRecovering;
};

void PrintTo(const TStartErrorCase& c, std::ostream* out) {
    *out << c.Name;
}

class StartError : public ::testing::TestWithParam<TStartErrorCase> {
  protected:
    void SetUp() override {
        const TStartErrorCase& c = GetParam();
        rig.Sim.GiveUpOnFailedStart(kOut, kMapper, c.GivesUpLikePortAudio);
        rig.Sim.FailCall(kOut, kMapper, TSimCall::Restart, 1, MMSYSERR_ERROR, c.RestartFailures);
        const double hungAt = rig.Sim.Now() + kHungAfter;
        rig.Host.OnProcessEvents = [this, hungAt] {
            rig.Step(TVirtualRig::kEventStep);
            // A device that keeps its buffers is waited for in real time.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (GetParam().ClickStartWhileRecovering && !clicked) {
                clicked = true;
                rig.Engine.PlayButtonClick();
            }
            if (!hung && rig.Sim.Now() > hungAt) {
                hung = true;
                rig.Sim.Disappear(kIn, kMapper);
                rig.Sim.Disappear(kOut, kMapper);
            }
        };
        if (c.BoxRunsEventLoop) {
            // A modal box: its loop runs timers while the user reads it.
            rig.Host.OnShowMessage = [this] {
                if (boxOpen)
                    return;
                boxOpen = true;
                rig.Run(0.3);
                boxOpen = false;
            };
        }
    }

    TVirtualRig rig;
    bool clicked = false;
    bool hung = false;
    bool boxOpen = false;
};

TEST_P(StartError, EndsCleanlyStoppedWithoutRestart) {
    TStreamEngine& e = rig.Engine;
    e.PlayButtonClick();
    EXPECT_FALSE(hung) << "the stop after the failed start never ended";
    EXPECT_EQ(rig.Host.Messages(), (std::vector<TShownMessage>{{"Start error: 1", "error"}}));
    EXPECT_TRUE(e.FStopping.load());
    EXPECT_TRUE(e.FStopped.load());
    EXPECT_FALSE(e.FRestartPending.load());
    EXPECT_EQ(e.InRing.Memory, nullptr);
    EXPECT_EQ(e.OutRing.Memory, nullptr);
    EXPECT_EQ(e.PlayButtonCaption(), "Start");
    EXPECT_FALSE(e.Streaming());
    EXPECT_TRUE(rig.Host.ControlsEnabled);
    EXPECT_EQ(e.Rc.load(), 0);
    EXPECT_EQ(rig.Host.StopTimerEnables.load(), 0) << "a failed start is no starvation";
    for (TSimDirection direction : {kIn, kOut}) {
        EXPECT_FALSE(rig.Sim.IsOpen(direction, kMapper));
        EXPECT_EQ(rig.Sim.CloseCount(direction, kMapper), 1u);
        EXPECT_EQ(rig.Sim.QueuedHeaders(direction, kMapper), 0u);
    }
    EXPECT_EQ(rig.Sim.ContractViolations(), 0u);

    // Nothing starts by itself afterwards.
    rig.Run(1.0);
    EXPECT_EQ(rig.Sim.OpenCount(kOut, kMapper), 1u);
    EXPECT_EQ(e.PlayButtonCaption(), "Start");
    EXPECT_EQ(rig.Host.Messages().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, StartError,
    ::testing::Values(TStartErrorCase{"KeepsBuffers", false, 1, false, false},
                      TStartErrorCase{"KeepsBuffersBoxWithLoop", false, 1, true, false},
                      TStartErrorCase{"KeepsBuffersRecoveryFailsToo", false, 2, false, false},
                      TStartErrorCase{"GivesUp", true, 1, false, false},
                      TStartErrorCase{"GivesUpBoxWithLoop", true, 1, true, false},
                      TStartErrorCase{"GivesUpRecoveryFailsToo", true, 2, false, false},
                      TStartErrorCase{"GivesUpRecoveryFailsTooBoxWithLoop", true, 2, true, false},
                      TStartErrorCase{"StartClickedWhileRecovering", true, 1, false, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// The automatic restart's own start fails: its message, then the engine stays
// stopped; there is no second attempt.
TEST(StartErrorInARestart, LeavesTheEngineStopped) {
    TVirtualRig rig;
    rig.Sim.GiveUpOnFailedStart(kOut, kMapper, true);
    rig.Engine.PlayButtonClick();
    rig.Run(0.5, 0.01);
    // One refused buffer stalls the ring and ends in a restart, whose start fails.
    rig.Sim.FailCall(kOut, kMapper, TSimCall::Queue, 1, MMSYSERR_INVALHANDLE);
    rig.Sim.FailCall(kOut, kMapper, TSimCall::Restart, 1, MMSYSERR_ERROR);
    rig.Run(3.0);
    EXPECT_EQ(rig.Host.Messages(), (std::vector<TShownMessage>{{"Wave out error: 5", "error"},
                                                               {"Start error: 1", "error"}}));
    EXPECT_EQ(rig.Engine.Rc.load(), 1);
    EXPECT_EQ(rig.Engine.PlayButtonCaption(), "Start");
    EXPECT_TRUE(rig.Engine.FStopped.load());
    EXPECT_EQ(rig.Engine.OutRing.Memory, nullptr);
    EXPECT_EQ(rig.Sim.OpenCount(kOut, kMapper), 2u);
    EXPECT_FALSE(rig.Sim.IsOpen(kOut, kMapper) || rig.Sim.IsOpen(kIn, kMapper));
    EXPECT_EQ(rig.Sim.ContractViolations(), 0u);
}

}  // namespace
}  // namespace quorvel::testing
