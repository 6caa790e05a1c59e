#include "tools/run/TerminalHost.h"

#include <algorithm>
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
        std::string line = caption + ": " + text;
        Kept.push_back(line);
        if (Kept.size() > kKeptMessages)
            Kept.pop_front();
        auto same = std::find_if(Held.begin(), Held.end(),
                                 [&](const THeldLine& held) { return held.Text == line; });
        if (same != Held.end())
            ++same->Count;
        else if (Held.size() < kHeldLines)
            Held.push_back({std::move(line), 1});
        else
            ++HeldDropped;
    }
    if (QueuedWork)
        QueuedWork();
}

std::vector<std::string> TTerminalHost::Messages() {
    std::lock_guard lock(MessageLock);
    return {Kept.begin(), Kept.end()};
}

void TTerminalHost::PrintHeld() {
    std::vector<THeldLine> lines;
    uint64_t dropped = 0;
    {
        std::lock_guard lock(MessageLock);
        lines.swap(Held);
        std::swap(dropped, HeldDropped);
    }
    if (dropped > 0)
        lines.push_back({"(" + std::to_string(dropped) + " further messages not shown)", 1});
    for (const auto& line : lines) {
        const std::string message =
            line.Count > 1 ? line.Text + " (" + std::to_string(line.Count) + " times)" : line.Text;
        if (MessageShower)
            MessageShower(message);
        else
            std::cerr << "quorvel-run: " << message << std::endl;
    }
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
    if (EngineWaitDepth == 0)
        PrintHeld();

    const double now = Clock.Now();
    if (StopTimerArmed.exchange(false))
        StopTimerDue.store(now + kStopTimerDelay);
    const double due = StopTimerDue.load();
    if (due >= 0 && now >= due && Engine) {
        StopTimerDue.store(-1.0);
        Engine->StopTimerTimer();
        if (EngineWaitDepth == 0)
            PrintHeld();  // the whole stop and restart as one burst
    }
}

void TTerminalHost::ProcessEvents() {
    Clock.Wait(kEventWait);
    ++EngineWaitDepth;
    RunPending();
    --EngineWaitDepth;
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
