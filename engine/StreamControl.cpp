// Start, stop and the automatic restart, all on the UI thread.

#include <chrono>

#include "engine/AudioFormats.h"
#include "engine/RawCapture.h"
#include "engine/StreamEngine.h"
#include "signal/BlockEncoder.h"

namespace quorvel {

namespace {

constexpr int kPrimedInputBuffers = 4;

// How long the stop after a failed start waits for a buffer to come back
// before it gives up on the devices: longer than any device layer takes to
// notice that a stream it could not start is dead (the PortAudio layer: 3 s
// without a first callback), plus two buffer times.
constexpr std::chrono::milliseconds kStuckDrainPatience{4000};

// Watches a drain for progress: a buffer coming back restarts the patience.
class TDrainProgress {
  public:
    explicit TDrainProgress(uint32_t framesPerBuffer)
        : patience_(kStuckDrainPatience +
                    std::chrono::milliseconds(2 * 1000ull * framesPerBuffer / 192000)),
          lastChange_(std::chrono::steady_clock::now()) {}

    // held: the buffers the devices still hold.
    bool Stuck(int32_t held) {
        const auto now = std::chrono::steady_clock::now();
        if (held != held_) {
            held_ = held;
            lastChange_ = now;
        }
        return now - lastChange_ > patience_;
    }

  private:
    std::chrono::steady_clock::duration patience_;
    std::chrono::steady_clock::time_point lastChange_;
    int32_t held_ = -1;
};

// A numbered result as the program has always told it, then the device
// layer's reason in words when it has one: a missing device and a dead sound
// server give the same number.
std::string Told(const std::string& phrase, MMRESULT result, const IWaveSystem& waves,
                 bool input) {
    std::string text = phrase + std::to_string(result);
    const std::string reason = waves.ResultReason(input, result);
    if (!reason.empty())
        text += " \u2014 " + reason;
    return text;
}

}  // namespace

bool TStreamEngine::StartStream() {
    // Any start, the user's or the automatic one, lifts a veto of an earlier stop.
    restartVetoed_ = false;
    devicesAbandoned_.store(false, std::memory_order_relaxed);
    const TWaveFormat outputFormat = MakeOutputFormat();
    const TWaveFormat inputFormat = MakeInputFormat();
    if (!BuildRings())
        return FailStart("Not enough memory for the buffers.");

    waves_.SetBufferFrames(NumSam.load(std::memory_order_relaxed));
    const int outputId = host_.OutputDeviceId();
    const int inputId = host_.InputDeviceId();
    MMRESULT result = waves_.OutQueryFormat(outputId, outputFormat);
    if (result != MMSYSERR_NOERROR)
        return FailStart(Told("Output format not supported: ", result, waves_, false));
    result = waves_.InQueryFormat(inputId, inputFormat);
    if (result != MMSYSERR_NOERROR)
        return FailStart(Told("Input format not supported: ", result, waves_, true));
    result = waves_.OutOpen(FWaveOut, outputId, outputFormat, &WaveOutCallback, this);
    if (result != MMSYSERR_NOERROR) {
        return FailStart(Told("Problem creating output handle: ", result, waves_, false));
    }
    result = waves_.InOpen(FWaveIn, inputId, inputFormat, &WaveInCallback, this);
    if (result != MMSYSERR_NOERROR) {
        return FailStart(Told("Problem creating input handle: ", result, waves_, true));
    }
    Drift.UseStampRates(FWaveIn->StampsFollowClock() && FWaveOut->StampsFollowClock());
    // Devices that open but spoil the multiplex on their way (a sound server
    // that resamples it) are told once per start of the user's, not again at
    // every automatic restart (Rc counts those).
    if (Rc.load(std::memory_order_relaxed) == 0) {
        std::string note = waves_.ResultReason(false, MMSYSERR_NOERROR);
        const std::string inputNote = waves_.ResultReason(true, MMSYSERR_NOERROR);
        if (!inputNote.empty())
            note += (note.empty() ? "" : "; ") + inputNote;
        if (!note.empty())
            host_.ShowMessage(note, "Warning");
    }

    FInQueued.store(0);
    FOutQueued.store(0);
    FStopping.store(false);
    FStopped.store(false);
    FRestartPending.store(false);
    underrunStop_.store(false);

    PrimeInput();
    FWaveOut->Pause();  // the primed output starts together at the restart
    PrimeOutput();
    {
        // An output that cannot start may hand its primed buffers back at once,
        // on its own thread: they must find the stream stopping, not be
        // requeued into a dead device, nor count as starvation.
        std::lock_guard outputSide(OutDoneLock);
        result = FWaveOut->Restart();
        if (result != MMSYSERR_NOERROR)
            FStopping.store(true);
    }
    if (result != MMSYSERR_NOERROR) {
        RecoverFromStartError();
        // Shown once the engine is stopped: the box's own event loop runs timers
        // and clicks, and they must find nothing half done.
        host_.ShowMessage(Told("Start error: ", result, waves_, false), "error");
        return false;
    }
    FWaveIn->Start();
    if (FInQueued.load() == 0 && FOutQueued.load() == 0) {
        // Every primed buffer was refused: no completion will ever run the rules.
        ApplyUnderrunRule();
        ApplyStoppedRule();
    }
    SetStreaming(true);
    return true;
}

// The primed buffers: the input is not started and the output is paused, so
// none comes back before the devices run.
void TStreamEngine::PrimeInput() {
    for (int n = 0; n < kPrimedInputBuffers; ++n) {
        const TQueueResult queued = QueueInputSlot(AdvanceIndex(InRing.LB));
        if (queued.Prepared != MMSYSERR_NOERROR)
            host_.ShowMessage("In Prepare error: " + std::to_string(queued.Prepared), "error");
        if (queued.Queued != MMSYSERR_NOERROR)
            host_.ShowMessage("Add in buffer error: " + std::to_string(queued.Queued), "error");
    }
}

// The silent buffers ahead of the stream, all but the last, are queued now and
// not captured; the last is queued (and captured) with what follows it.
void TStreamEngine::PrimeOutput() {
    for (int n = 0; n < silentOutputSlots_ - 1; ++n) {
        const TQueueResult queued = QueueOutputSlot(AdvanceIndex(OutRing.LB), false);
        if (queued.Prepared != MMSYSERR_NOERROR)
            host_.ShowMessage("Out Prepare error: " + std::to_string(queued.Prepared), "error");
        if (queued.Queued != MMSYSERR_NOERROR)
            host_.ShowMessage("Wave out error: " + std::to_string(queued.Queued), "error");
    }
}

// A set-up failure: the message, then the stop closes whatever was opened and
// releases the rings.
bool TStreamEngine::FailStart(const std::string& text) {
    host_.ShowMessage(text, "Error");
    FStopped.store(true);
    StopStream();
    return false;
}

// After a failed restart of the output both devices are open with buffers queued
// (FStopping is set already). The input is started and the output asked once
// more to play, so that every queued buffer comes back and the ordinary stop can
// drain, close and release. No automatic restart follows, and a device that
// keeps its buffers all the same is given up on rather than waited for.
void TStreamEngine::RecoverFromStartError() {
    restartVetoed_ = true;
    FRestartPending.store(false);
    underrunStop_.store(false);
    host_.DisableStopTimer();
    ApplyStoppedRule();  // every primed buffer may have been refused
    FWaveIn->Start();
    FWaveOut->Restart();
    abandonStuckDrain_ = true;
    RunStop(false);
    abandonStuckDrain_ = false;
}

bool TStreamEngine::StopStream() {
    return RunStop(false);
}

bool TStreamEngine::StopForClose() {
    restartVetoed_ = true;
    FRestartPending.store(false);
    host_.DisableStopTimer();
    return RunStop(true);
}

void TStreamEngine::StopTimerTimer() {
    host_.DisableStopTimer();
    // Only an underrun of the running stream restarts it: a late event after the
    // user's stop, or after the close, does nothing.
    if (!underrunStop_.exchange(false) || restartVetoed_)
        return;
    FRestartPending.store(true);
    StopStream();
}

bool TStreamEngine::RunStop(bool forClose) {
    if (forClose)
        restartVetoed_ = true;
    FStopping.store(true);
    const uint64_t stream = streamNumber_;
    // The drain: the devices play and record what they hold; the handler that gets
    // the last buffer back sets FStopped. A stop nested in this wait (a click, the
    // close, a timer event) may finish the whole stop first.
    TDrainProgress progress(NumSam.load(std::memory_order_relaxed));
    while (!FStopped.load() && tornDownNumber_ < stream) {
        if (abandonStuckDrain_ && progress.Stuck(FInQueued.load() + FOutQueued.load())) {
            AbandonDevices();
            break;
        }
        host_.ProcessEvents();
    }
    if (tornDownNumber_ >= stream)
        return true;

    TearDown();
    if (FRestartPending.exchange(false) && !restartVetoed_) {
        Rc.fetch_add(1, std::memory_order_relaxed);
        StartStream();
    }
    return true;
}

// The devices keep buffers that will not come back. Their handlers are told to
// leave them alone (each under its own lock, so none is half way through), and
// the teardown drops the handles without Close, which abandons the buffers.
void TStreamEngine::AbandonDevices() {
    {
        std::lock_guard lock(OutDoneLock);
        devicesAbandoned_.store(true, std::memory_order_relaxed);
    }
    std::lock_guard lock(InDoneLock);
}

void TStreamEngine::TearDown() {
    tornDownNumber_ = streamNumber_;
    // Close, and equally dropping an abandoned handle, waits for the device's last
    // notification to return: after both, no handler or pump runs any more and
    // the rings can go.
    const bool abandoned = devicesAbandoned_.load(std::memory_order_relaxed);
    if (FWaveOut) {
        if (!abandoned)
            FWaveOut->Close();
        FWaveOut.reset();
    }
    if (FWaveIn) {
        if (!abandoned)
            FWaveIn->Close();
        FWaveIn.reset();
    }
    if (abandoned) {
        FInQueued.store(0);
        FOutQueued.store(0);
        FStopped.store(true);
    }
    underrunStop_.store(false);
    FreeRings();
    CloseCapture();
    SetStreaming(false);
}

}  // namespace quorvel
