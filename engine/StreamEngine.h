#pragma once
// The stream engine: two rings of 16 buffers between an input and an output
// wave device, started and stopped from the UI thread, driven by the devices'
// notifications, with the automatic restart after starvation.
//
// Threads: Start/Stop/StopTimerTimer/Button1Click/WriteToFileCheckBoxClick run
// on the UI thread; WaveInCallback/WaveOutCallback (and everything they call)
// on the devices' notification thread(s). Counters read by the service panel are
// relaxed atomics: one plain load or store each.
//
// NOTE: this is the public surface other parts of the program use. Private
// members and the implementation belong to engine/.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/EngineHost.h"
#include "engine/WaveDevice.h"
#include "engine/WaveRing.h"

namespace quorvel {

class TStreamEngine {
public:
    TStreamEngine(IWaveSystem& waves, IEngineHost& host);
    // Stops a running stream (never restarting) before it goes.
    ~TStreamEngine();
    TStreamEngine(const TStreamEngine&) = delete;
    TStreamEngine& operator=(const TStreamEngine&) = delete;

    // --- UI thread ---------------------------------------------------------
    // The Start/Stop button: with the caption "Start", Rc := 0 and StartStream,
    // otherwise a user's stop (which also cancels a pending automatic restart).
    void PlayButtonClick();
    // True when both devices are running.
    bool StartStream();
    // Drains, closes both devices, releases the rings, closes the capture file;
    // restarts when the stop was caused by starvation. True once stopped.
    bool StopStream();
    // The window's close: like StopStream, but a pending automatic restart is
    // dropped and no start follows. True once stopped.
    bool StopForClose();
    // StopTimer's event, about 10 ms after the starvation rule fired.
    void StopTimerTimer();
    // The service panel's "Interupt": the next 100 input completions skip the pump.
    void Button1Click();
    // The service panel's "Write to file" check box.
    void WriteToFileCheckBoxClick(bool checked);

    const std::string& PlayButtonCaption() const;  // "Start" or "Stop", as last set

    // --- read anywhere (relaxed) ---------------------------------------------
    std::atomic<bool> FStopping{true};
    std::atomic<bool> FStopped{true};
    std::atomic<bool> FRestartPending{false};
    std::atomic<int32_t> FInQueued{0};
    std::atomic<int32_t> FOutQueued{0};

    std::atomic<int32_t> Rc{0};         // automatic restarts since the user pressed Start
    std::atomic<int32_t> PiC{0};        // input completions not yet taken by the pump
    std::atomic<int32_t> PoC{0};        // output completions not yet taken by the pump
    std::atomic<int32_t> SkipCount{0};  // input completions that skip the pump
    std::atomic<uint32_t> Sync{0};
    std::atomic<uint32_t> SCup{0};
    std::atomic<uint32_t> SCdown{0};
    std::atomic<uint32_t> AddBytes{0};
    std::atomic<uint32_t> InBLen{0};

    TWaveRing InRing;
    TWaveRing OutRing;

    // The service panel's four counter lines ("Rc: 0  Sync: 0  SCup: 0  SCdown: 0", ...).
    std::array<std::string, 4> CounterLines() const;

    // Notification functions given to the devices; instance is the engine.
    static void WaveInCallback(IWaveIn* handle, uint32_t message, void* instance, WAVEHDR* header);
    static void WaveOutCallback(IWaveOut* handle, uint32_t message, void* instance,
                                WAVEHDR* header);

    // (private part: added by the engine's implementation)
};

}  // namespace quorvel
