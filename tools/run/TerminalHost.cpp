#include "tools/run/TerminalHost.h"

#include <chrono>
#include <iostream>
#include <thread>

#include "engine/StreamEngine.h"

namespace quorvel {

namespace {
constexpr double kStopTimerDelay = 0.010;
constexpr double kEventWait = 0.002;
}  // namespace

TRunClock RealClock() {
    const auto epoch = std::chrono::steady_clock::now();
    return {
        [epoch] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - epoch).count();
        },
        [](double seconds) {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        }};
}

TTerminalHost::TTerminalHost(const TRunSettings& settings, int inputId, int outputId,
                             TRunClock clock)
    : Settings(settings), InputId(inputId), OutputId(outputId), Clock(std::move(clock)) {}

void TTerminalHost::ShowMessage(const std::string& text, const std::string& caption) {
    {
        std::lock_guard lock(MessageLock);
        Queued.push_back(caption + ": " + text);
    }
    if (QueuedWork)
        QueuedWork();
}

std::vector<std::string> TTerminalHost::Messages() {
    std::lock_guard lock(MessageLock);
    std::vector<std::string> all = Shown;
    all.insert(all.end(), Queued.begin(), Queued.end());
    return all;
}

// Enabled from a notification thread, which must not read the clock (it may be
// a simulated system's, which is not for other threads): the due time is set
// by the main loop the next time it looks.
void TTerminalHost::EnableStopTimer() {
    StopTimerArmed.store(true);
    if (QueuedWork)
        QueuedWork();
}

void TTerminalHost::DisableStopTimer() {
    StopTimerArmed.store(false);
    StopTimerDue.store(-1.0);
}

void TTerminalHost::RunPending() {
    std::vector<std::string> messages;
    {
        std::lock_guard lock(MessageLock);
        messages.swap(Queued);
        Shown.insert(Shown.end(), messages.begin(), messages.end());
    }
    for (const auto& message : messages) {
        if (MessageShower)
            MessageShower(message);
        else
            std::cerr << "quorvel-run: " << message << std::endl;
    }

    const double now = Clock.Now();
    if (StopTimerArmed.exchange(false))
        StopTimerDue.store(now + kStopTimerDelay);
    const double due = StopTimerDue.load();
    if (due >= 0 && now >= due && Engine) {
        StopTimerDue.store(-1.0);
        Engine->StopTimerTimer();
    }
}

void TTerminalHost::ProcessEvents() {
    Clock.Wait(kEventWait);
    RunPending();
    if (EngineWaits)
        EngineWaits();
}

// The engine enables the window's device controls exactly when it has released
// the rings.
void TTerminalHost::SetDeviceControlsEnabled(bool enabled) {
    if (enabled && RingsReleased)
        RingsReleased();
}

TPreEmphasisSet TTerminalHost::SelectedPreEmphasis() {
    return Settings.PreEmphasis50us ? psFifty : psSeventyFive;
}

}  // namespace quorvel
