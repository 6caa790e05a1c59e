// Real notification threads (one per device, or one shared) in real time, while
// another thread keeps changing the chain parameters and the UI thread presses
// Start and Stop at odd moments: no race, no deadlock, no buffer lost. Meant to
// run under ThreadSanitizer (ctest label "threaded").

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "signal/ChainParams.h"
#include "tests/engine/EngineTestRig.h"

namespace quorvel::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The UI thread's event loop: a short wait per round, and StopTimer's event
// handed over about 10 ms after a notification thread asked for it.
class TUiLoop {
  public:
    TUiLoop(TTestHost& host, TStreamEngine& engine) : host_(host), engine_(engine) {
        host_.OnProcessEvents = [this] { Round(); };
    }
    ~TUiLoop() {
        host_.OnProcessEvents = [] { std::this_thread::sleep_for(milliseconds(1)); };
    }
    void Round() {
        std::this_thread::sleep_for(milliseconds(1));
        if (!host_.StopTimerEnabled.load()) {
            timerSeen_ = false;
            return;
        }
        if (!timerSeen_) {
            timerSeen_ = true;
            since_ = Clock::now();
        } else if (Clock::now() - since_ >= milliseconds(10)) {
            timerSeen_ = false;
            engine_.StopTimerTimer();
        }
    }
    void RunFor(milliseconds duration) {
        const Clock::time_point end = Clock::now() + duration;
        while (Clock::now() < end) Round();
    }

  private:
    TTestHost& host_;
    TStreamEngine& engine_;
    bool timerSeen_ = false;
    Clock::time_point since_;
};

// Changes every field of the chain parameters and plays the level meters.
class TParameterChanger {
  public:
    TParameterChanger()
        : thread_([this] {
              for (uint32_t n = 0; !done_.load(); ++n) {
                  ChainParams.PreEmphasisOn.store((n & 1) != 0, std::memory_order_relaxed);
                  ChainParams.ClipperOn.store((n & 2) != 0, std::memory_order_relaxed);
                  ChainParams.CutOffOn.store((n & 4) != 0, std::memory_order_relaxed);
                  ChainParams.Level38k.store((n % 2001) / 2000.0f, std::memory_order_relaxed);
                  StorePreEmphasisSet((n & 8) != 0 ? psFifty : psSeventyFive);
                  MeterReadings.ResetRequest.store(true, std::memory_order_relaxed);
                  (void)MeterReadings.CompositePeak.load(std::memory_order_relaxed);
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
          }) {}
    ~TParameterChanger() {
        done_.store(true);
        thread_.join();
    }

  private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class ThreadedStream : public ::testing::TestWithParam<TSimTiming> {};

TEST_P(ThreadedStream, StartsAndStopsWithoutLosingABuffer) {
    EnsureCarrierTables();
    TSimulatedWaveSystem sim({GetParam(), 1.0});
    sim.SetRateOffsetPpm(kIn, WAVE_MAPPER, 2000);  // corrections while running
    sim.SetSignal(WAVE_MAPPER, [](int16_t* frames, uint32_t count, uint64_t first) {
        for (uint32_t i = 0; i < count; ++i) {
            frames[2 * i] = static_cast<int16_t>(((first + i) * 97) % 20000);
            frames[2 * i + 1] = static_cast<int16_t>(-frames[2 * i]);
        }
    });
    TTestHost host;
    host.BarPosition = 7680;  // 2 ms buffers
    TStreamEngine engine(sim, host);
    TUiLoop ui(host, engine);
    TParameterChanger changer;

    for (int runMs : {150, 0, 37, 3, 200, 80}) {
        SCOPED_TRACE(runMs);
        engine.PlayButtonClick();
        ASSERT_EQ(engine.PlayButtonCaption(), "Stop");
        ui.RunFor(milliseconds(runMs / 2));
        engine.Button1Click();  // some input completions skip the pump
        ui.RunFor(milliseconds(runMs - runMs / 2));
        engine.PlayButtonClick();
        EXPECT_TRUE(engine.FStopped.load());
        EXPECT_EQ(engine.FInQueued.load(), 0);
        EXPECT_EQ(engine.FOutQueued.load(), 0);
        EXPECT_EQ(engine.PlayButtonCaption(), "Start");
        for (TSimDirection direction : {kIn, kOut}) {
            EXPECT_FALSE(sim.IsOpen(direction, WAVE_MAPPER));
            EXPECT_EQ(sim.QueuedHeaders(direction, WAVE_MAPPER), 0u);
            EXPECT_EQ(sim.HeadersQueuedTotal(direction, WAVE_MAPPER),
                      sim.HeadersReturnedTotal(direction, WAVE_MAPPER));
        }
        EXPECT_EQ(engine.TotalFramesRecorded.load(), sim.FramesRecorded(WAVE_MAPPER));
    }
    EXPECT_GT(engine.TotalBuffersEncoded.load(), 0u);
    EXPECT_EQ(sim.ContractViolations(), 0u);
    EXPECT_TRUE(host.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Timings, ThreadedStream,
                         ::testing::Values(TSimTiming::ThreadPerDevice, TSimTiming::SharedThread),
                         [](const auto& info) {
                             return std::string(info.param == TSimTiming::SharedThread
                                                    ? "SharedThread"
                                                    : "ThreadPerDevice");
                         });

}  // namespace
}  // namespace quorvel::testing
