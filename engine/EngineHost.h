#pragma once
// What the stream engine needs of the window: the engine knows no widgets, it
// asks its host. The window implements this with Qt; tests and the headless
// runner implement it without.

#include <string>

#include "signal/ChainParams.h"

namespace quorvel {

class IEngineHost {
public:
    virtual ~IEngineHost() = default;

    // Any thread. Shows a modal message box with an OK button on the UI thread.
    // Called from a notification thread it only queues the message: the audio
    // side never waits for the user.
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;

    // UI thread: the stop's drain. Processes pending UI events, waiting a little
    // (a few milliseconds at most) for one to arrive.
    virtual void ProcessEvents() = 0;

    // Any thread: arranges one call of TStreamEngine::StopTimerTimer() on the UI
    // thread about 10 ms later. DisableStopTimer (UI thread) cancels a pending call.
    virtual void EnableStopTimer() = 0;
    virtual void DisableStopTimer() = 0;

    // UI thread: the device lists and the buffer slider, enabled while no rings exist.
    virtual void SetDeviceControlsEnabled(bool enabled) = 0;
    // UI thread: "Start" or "Stop".
    virtual void SetPlayButtonCaption(const std::string& caption) = 0;

    // UI thread, read at every start.
    virtual int BufferBarPosition() = 0;  // 768 .. 768000
    virtual int InputDeviceId() = 0;      // selected list entry - 1; -1 is the default device
    virtual int OutputDeviceId() = 0;
    virtual TPreEmphasisSet SelectedPreEmphasis() = 0;

    // UI thread, the last step of building the rings: the level meters' fall-back
    // settings (step 4, threshold 3, tolerance 2) take effect.
    virtual void StoreFallBackSettings() = 0;

    // Any thread: capture has switched itself off after a file error, so the
    // "Write to file" box should no longer be ticked. Called from a notification
    // thread it only queues the change. A host without the box ignores it.
    virtual void CaptureSwitchedOff() {}
};

}  // namespace quorvel
