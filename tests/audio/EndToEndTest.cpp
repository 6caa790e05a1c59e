// The whole encoder on real streams: a player feeds a stereo test signal into
// virtual device A, the engine records A's monitor and plays the composite into
// virtual device B, and the test records B's monitor and takes the composite
// apart again.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>

#include "engine/StreamEngine.h"
#include "engine/portaudio/PortAudioWaveSystem.h"
#include "signal/ChainParams.h"
#include "tests/audio/ServerStreams.h"
#include "tests/audio/SoundServer.h"
#include "tests/audio/ToneAnalysis.h"
#include "tools/run/Runs.h"
#include "tools/run/TerminalHost.h"

namespace quorvel::test {
namespace {

constexpr double kRate = 192000;
constexpr size_t kBlock = 1920;  // 10 ms: whole periods of every tone used here

// The smallest buffer slider position (40 ms buffers) that the sound server
// held without a restart or a gap in every trial on a busy two-core machine;
// 115200 (30 ms) held in about half of them, 96000 (25 ms) in none.
constexpr int kSmallestServerBuffer = 153600;

// 1000 Hz on the left only and 400 Hz on the right only, each at half scale.
class TTestPlayer : public TServerPlayer {
  public:
    TTestPlayer() : TServerPlayer("sine 1000 sine 400", "remix 1v0.5 2v0.5") {}
};

class EndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QUORVEL_REQUIRE_SOUND_SERVER();
        Waves = std::make_unique<TPortAudioWaveSystem>();
        InEntry = DeviceId(Waves->InputList(), "quorvel_a_in") + 1;
        OutEntry = DeviceId(Waves->OutputList(), "quorvel_b_out") + 1;
        ASSERT_GT(InEntry, 0);
        ASSERT_GT(OutEntry, 0);
        // Plain chain: no pre-emphasis, clipper or cut-off, so that the tones
        // come out as the mixing rule alone makes them.
        Settings.PreEmphasis = false;
        Settings.Clipper = false;
        Settings.CutOff = false;
        Settings.Level38k = 1000;  // 0.5
    }

    void MakeEngine() {
        PublishSettings(Settings);
        Host = std::make_unique<TTerminalHost>(Settings, InEntry - 1, OutEntry - 1, RealClock());
        Engine = std::make_unique<TStreamEngine>(*Waves, *Host);
        Host->SetEngine(Engine.get());
    }

    // Runs the host's loop for a while, as the window's message loop would.
    void RunFor(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) Host->ProcessEvents();
    }

    // The composite as the chain's settings make it, measured block by block.
    void ExpectComposite(const std::vector<float>& composite) {
        // The encoded signal starts where the pilot appears.
        size_t start = 0;
        while (start + kBlock <= composite.size() &&
               MeasureTone(composite, start, kBlock, 19000).Amplitude < 0.04)
            start += kBlock;
        start += 4 * kBlock;  // clear of the first buffers
        ASSERT_GT(composite.size(), start + 50 * kBlock) << "less than 0.5 s of composite recorded";

        // No gap: the pilot is there at full level, phase-continuous, in every block.
        const double pilotPhase = MeasureTone(composite, start, kBlock, 19000).Phase;
        size_t blocks = 0;
        for (size_t at = start; at + kBlock <= composite.size(); at += kBlock, ++blocks) {
            const TTone pilot = MeasureTone(composite, at, kBlock, 19000);
            ASSERT_NEAR(pilot.Amplitude, 0.08, 0.004) << "pilot level at frame " << at;
            // 190 whole periods per block: the phase stays put unless frames were lost.
            ASSERT_NEAR(std::remainder(pilot.Phase - pilotPhase, 2 * M_PI), 0.0, 0.05)
                << "pilot phase jumps at frame " << at;
        }

        // The mono sum and the stereo difference, measured block by block and
        // averaged: short blocks, because the drift compensation may insert or
        // drop a frame every few hundred, which shifts the tones' phase.
        const double mono = 0.43 * 0.5;         // each tone is on one channel only
        const double sideband = 0.5 * 0.5 / 2;  // level x tone, split in two sidebands
        struct TExpected {
            double Frequency, Amplitude;
            const char* What;
        } const expected[] = {
            {1000, mono, "mono 1000 Hz (left)"},
            {400, mono, "mono 400 Hz (right)"},
            {19000, 0.08, "pilot"},
            {38000, 0.0, "suppressed subcarrier"},
            {37000, sideband, "difference 1000 Hz, lower sideband"},
            {39000, sideband, "difference 1000 Hz, upper sideband"},
            {37600, sideband, "difference 400 Hz, lower sideband"},
            {38400, sideband, "difference 400 Hz, upper sideband"},
            {10000, 0.0, "nothing else"},
        };
        for (const auto& e : expected) {
            double sum = 0;
            for (size_t at = start; at + kBlock <= composite.size(); at += kBlock)
                sum += MeasureTone(composite, at, kBlock, e.Frequency).Amplitude;
            EXPECT_NEAR(sum / static_cast<double>(blocks), e.Amplitude, 0.004 + 0.02 * e.Amplitude)
                << e.What;
        }
    }

    std::unique_ptr<TPortAudioWaveSystem> Waves;
    int InEntry = 0, OutEntry = 0;
    TRunSettings Settings;
    TCarrierTablesInUse Carriers;
    std::unique_ptr<TTerminalHost> Host;
    std::unique_ptr<TStreamEngine> Engine;
};

class EndToEndBufferTest : public EndToEndTest, public ::testing::WithParamInterface<int> {};

TEST_P(EndToEndBufferTest, TheCompositeCarriesPilotMonoAndDifferenceWithoutAGap) {
    Settings.BufferSize = GetParam();
    MakeEngine();
    TTestPlayer player;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    TCompositeRecorder recorder;
    Engine->PlayButtonClick();
    ASSERT_EQ(Engine->PlayButtonCaption(), "Stop");
    RunFor(3.0);
    recorder.Stop();
    EXPECT_EQ(Engine->Rc.load(), 0) << "automatic restarts while streaming";
    EXPECT_TRUE(Engine->StopForClose());
    Host->RunPending();
    EXPECT_EQ(Host->Messages(), std::vector<std::string>{});
    ExpectComposite(recorder.Left());
}

// The default position and the smallest the server holds.
INSTANTIATE_TEST_SUITE_P(Buffers, EndToEndBufferTest,
                         ::testing::Values(192000, kSmallestServerBuffer));

TEST_F(EndToEndTest, StartsStopsAndStartsAgain) {
    MakeEngine();
    for (int run = 0; run < 3; ++run) {
        Engine->PlayButtonClick();
        ASSERT_EQ(Engine->PlayButtonCaption(), "Stop") << "run " << run;
        RunFor(0.4);
        Engine->PlayButtonClick();  // a user's stop while streaming
        EXPECT_EQ(Engine->PlayButtonCaption(), "Start");
        EXPECT_EQ(Engine->FInQueued.load(), 0);
        EXPECT_EQ(Engine->FOutQueued.load(), 0);
        EXPECT_EQ(Engine->Rc.load(), 0);
    }
    Host->RunPending();
    EXPECT_EQ(Host->Messages(), std::vector<std::string>{});
}

TEST_F(EndToEndTest, ADeviceThatRefusesTheFormatGivesTheMessageAndNothingStaysOpen) {
    // The input list's monitor node cannot play: as an output it is refused.
    const int monitorAsOutput = DeviceId(Waves->OutputList(), "quorvel_a_in");
    if (monitorAsOutput >= 0)
        OutEntry = monitorAsOutput + 1;
    else
        OutEntry = static_cast<int>(Waves->OutputList().size());  // past the end: no such device
    MakeEngine();
    Engine->PlayButtonClick();
    Host->RunPending();
    EXPECT_EQ(Engine->PlayButtonCaption(), "Start");
    const auto messages = Host->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].rfind("Error: Output format not supported: ", 0) == 0 ||
                messages[0].rfind("Error: Problem creating output handle: ", 0) == 0)
        << messages[0];
}

TEST_F(EndToEndTest, UnpluggingTheOutputDuringAStreamGivesTheMessageAndAStop) {
    Waves.reset();
    TExtraSink sink;
    ASSERT_TRUE(sink.Loaded());
    Waves = std::make_unique<TPortAudioWaveSystem>();
    OutEntry = DeviceId(Waves->OutputList(), "quorvel_u_out") + 1;
    ASSERT_GT(OutEntry, 0);
    MakeEngine();
    Engine->PlayButtonClick();
    ASSERT_EQ(Engine->PlayButtonCaption(), "Stop");
    RunFor(0.5);
    sink.Freeze();
    // The layer gives the stalled stream up after a second; the engine restarts,
    // and the start fails once the device is gone.
    for (int i = 0; i < 400 && Waves->Counters().DeadStreams.load() == 0; ++i) RunFor(0.01);
    sink.Unload();
    for (int i = 0; i < 800 && Engine->PlayButtonCaption() == "Stop"; ++i) RunFor(0.01);
    EXPECT_EQ(Engine->PlayButtonCaption(), "Start") << "the engine is stopped";
    EXPECT_TRUE(Engine->FStopped.load());
    Host->RunPending();
    const auto messages = Host->Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().rfind("Error: ", 0), 0u) << messages.back();
    EXPECT_TRUE(Engine->StopForClose());
}

}  // namespace
}  // namespace quorvel::test
