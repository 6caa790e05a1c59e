#pragma once
// A window stand-in for the engine and a rig that runs the engine against the
// simulated wave system in virtual time: the "UI thread" is the test's thread,
// its event processing moves virtual time on, and StopTimer's event fires on it
// 10 ms (virtual) after the engine asks for it.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/EngineHost.h"
#include "engine/SimulatedWaveSystem.h"
#include "engine/StreamEngine.h"
#include "signal/CarrierTables.h"

namespace quorvel::testing {

struct TShownMessage {
    std::string Text;
    std::string Caption;
    bool operator==(const TShownMessage&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const TShownMessage& message) {
    return out << '"' << message.Text << "\" / \"" << message.Caption << '"';
}

// The window as the engine sees it. Safe to call from any thread.
class TTestHost : public IEngineHost {
  public:
    void ShowMessage(const std::string& text, const std::string& caption) override {
        {
            std::lock_guard lock(mutex_);
            messages_.push_back({text, caption});
        }
        if (OnShowMessage)
            OnShowMessage();
    }
    void ProcessEvents() override {
        ++ProcessEventsCalls;
        if (OnProcessEvents)
            OnProcessEvents();
    }
    void EnableStopTimer() override {
        ++StopTimerEnables;
        StopTimerEnabled.store(true);
        if (OnEnableStopTimer)
            OnEnableStopTimer();
    }
    void DisableStopTimer() override { StopTimerEnabled.store(false); }
    void SetDeviceControlsEnabled(bool enabled) override {
        ControlsEnabled = enabled;
        (enabled ? ControlEnables : ControlDisables)++;
    }
    void SetPlayButtonCaption(const std::string& caption) override { Caption = caption; }
    int BufferBarPosition() override { return BarPosition; }
    int InputDeviceId() override { return InputId; }
    int OutputDeviceId() override { return OutputId; }
    TPreEmphasisSet SelectedPreEmphasis() override { return PreEmphasis; }
    void StoreFallBackSettings() override { ++FallBackStores; }
    void CaptureSwitchedOff() override { ++CaptureOffReports; }

    std::vector<TShownMessage> Messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    void ClearMessages() {
        std::lock_guard lock(mutex_);
        messages_.clear();
    }

    int BarPosition = 192000;
    int InputId = WAVE_MAPPER;
    int OutputId = WAVE_MAPPER;
    TPreEmphasisSet PreEmphasis = psFifty;

    bool ControlsEnabled = true;
    int ControlEnables = 0;
    int ControlDisables = 0;
    std::string Caption = "Start";
    int FallBackStores = 0;
    int ProcessEventsCalls = 0;
    std::atomic<int> StopTimerEnables{0};
    std::atomic<bool> StopTimerEnabled{false};
    std::atomic<int> CaptureOffReports{0};

    std::function<void()> OnProcessEvents;
    std::function<void()> OnEnableStopTimer;
    // Runs after a message is recorded, on the caller's thread: a message box
    // with an event loop of its own.
    std::function<void()> OnShowMessage;

  private:
    mutable std::mutex mutex_;
    std::vector<TShownMessage> messages_;
};

inline void EnsureCarrierTables() {
    static const bool built = [] {
        BuildCarrierTables();
        return true;
    }();
    (void)built;
}

// Engine + simulated devices + host in virtual time, both devices the default (-1).
// Frames recorded but not yet taken by the pump.
inline uint64_t WaitingFrames(const TStreamEngine& engine) {
    uint64_t frames = 0;
    for (int i = 0; i < kRingSlots; ++i) {
        if (engine.InRing.States[i].load() == ssRecorded) {
            frames += engine.InRing.Headers[i].dwBytesRecorded / 4;
        }
    }
    return frames;
}

class TVirtualRig {
  public:
    static constexpr double kEventStep = 0.001;  // virtual seconds per processed event round
    static constexpr double kStopTimerDelay = 0.010;

    explicit TVirtualRig(int barPosition = 192000) {
        EnsureCarrierTables();
        Host.BarPosition = barPosition;
        Host.OnProcessEvents = [this] { Step(kEventStep); };
        Host.OnEnableStopTimer = [this] { stopTimerDue_ = Sim.Now() + kStopTimerDelay; };
    }

    // One round of the UI's event loop: time moves on, a due StopTimer event fires.
    void Step(double seconds) {
        Sim.Advance(seconds);
        if (Host.StopTimerEnabled.load() && Sim.Now() >= stopTimerDue_)
            Engine.StopTimerTimer();
    }
    void Run(double seconds, double step = kEventStep) {
        const double end = Sim.Now() + seconds;
        while (Sim.Now() + 1e-12 < end) Step(std::min(step, end - Sim.Now()));
    }
    // The time one buffer takes at this bar position.
    double BufferSeconds() const {
        return ((Host.BarPosition / 5) & ~7) / 4 / static_cast<double>(kSimSampleRate);
    }

    TSimulatedWaveSystem Sim;
    TTestHost Host;
    TStreamEngine Engine{Sim, Host};

  private:
    double stopTimerDue_ = 0.0;
};

constexpr TSimDirection kIn = TSimDirection::In;
constexpr TSimDirection kOut = TSimDirection::Out;

}  // namespace quorvel::testing
