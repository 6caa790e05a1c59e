#pragma once
// The engine's host for a terminal: messages go to stderr, the stop's drain and
// StopTimer run from the main loop. Time comes from a clock that is either the
// real one or a simulated system's virtual one.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/EngineHost.h"
#include "tools/run/RunSettings.h"

namespace quorvel {

class TStreamEngine;

struct TRunClock {
    std::function<double()> Now;       // seconds
    std::function<void(double)> Wait;  // lets this much time pass
};
TRunClock RealClock();

class TTerminalHost final : public IEngineHost {
  public:
    TTerminalHost(const TRunSettings& settings, int inputId, int outputId, TRunClock clock);
    void SetEngine(TStreamEngine* engine) { Engine = engine; }

    // Main loop: prints queued messages and fires StopTimer when due. A burst
    // of one message (a failing device repeats it for every buffer it refuses)
    // is one line with its count: "error: Wave out error: 1 (14 times)".
    // Messages that come while the engine waits inside one of its calls are
    // held until the main loop runs again, so that a whole stop and restart
    // is one burst.
    void RunPending();
    // The messages shown so far, "caption: text", each arrival on its own (the
    // last kKeptMessages of them).
    std::vector<std::string> Messages();
    static constexpr size_t kKeptMessages = 10000;
    // Distinct lines held for the next print at most; further ones are counted.
    static constexpr size_t kHeldLines = 32;
    // Called on the main thread each time the engine releases a stream's rings:
    // both devices are closed by then, and a restart builds them again only
    // afterwards, so the rings still tell what the stream left behind.
    void OnRingsReleased(std::function<void()> watcher) { RingsReleased = std::move(watcher); }
    // Main thread: shows each message through `shower` instead of on stderr.
    void OnMessage(std::function<void(const std::string&)> shower) {
        MessageShower = std::move(shower);
    }
    // Called, from whichever thread queues it, whenever work for RunPending
    // arrives (a message, StopTimer enabled), so that a main loop that sleeps
    // until its next due moment looks at once.
    void OnQueuedWork(std::function<void()> wake) { QueuedWork = std::move(wake); }
    // Called on the main thread each time the engine waits inside one of its
    // calls (a stop's drain, the one before an automatic restart): the main
    // loop does not run then, and the watcher may look at the stream, which
    // it must not start or stop.
    void OnEngineWait(std::function<void()> watcher) { EngineWaits = std::move(watcher); }
    // Main thread, after RunPending: the clock's time at which StopTimer's event
    // is due; negative when none is.
    double StopTimerDueAt() const { return StopTimerDue.load(); }
    // Main thread, between streams: the settings and devices the next start uses.
    void Reconfigure(const TRunSettings& settings, int inputId, int outputId) {
        Settings = settings;
        InputId = inputId;
        OutputId = outputId;
    }

    void ShowMessage(const std::string& text, const std::string& caption) override;
    void ProcessEvents() override;
    void EnableStopTimer() override;
    void DisableStopTimer() override;
    void SetDeviceControlsEnabled(bool enabled) override;
    void SetPlayButtonCaption(const std::string&) override {}
    int BufferBarPosition() override { return Settings.BufferSize; }
    int InputDeviceId() override { return InputId; }
    int OutputDeviceId() override { return OutputId; }
    TPreEmphasisSet SelectedPreEmphasis() override;
    void StoreFallBackSettings() override {}

  private:
    TRunSettings Settings;
    int InputId, OutputId;
    TRunClock Clock;
    TStreamEngine* Engine = nullptr;
    std::function<void()> RingsReleased;
    std::function<void(const std::string&)> MessageShower;
    std::function<void()> QueuedWork;
    std::function<void()> EngineWaits;

    void PrintHeld();

    // Messages may come from notification threads; only on failures.
    std::mutex MessageLock;
    struct THeldLine {
        std::string Text;
        uint64_t Count = 0;
    };
    std::vector<THeldLine> Held;  // distinct lines, in the order they first came
    uint64_t HeldDropped = 0;     // lines beyond kHeldLines
    std::deque<std::string> Kept;
    int EngineWaitDepth = 0;  // main thread: inside the engine's ProcessEvents

    // Due time of StopTimer's event in the clock's seconds; negative when off.
    std::atomic<double> StopTimerDue{-1.0};
    std::atomic<bool> StopTimerArmed{false};  // enabled, due time not yet set
};

}  // namespace quorvel
