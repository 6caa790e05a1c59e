// Start, stop and the automatic restart, all on the UI thread.

#include "engine/AudioFormats.h"
#include "engine/RawCapture.h"
#include "engine/StreamEngine.h"

namespace quorvel {

namespace {
constexpr int kPrimedBuffers = 4;
}  // namespace

bool TStreamEngine::StartStream() {
    // Any start, the user's or the automatic one, lifts a veto of an earlier stop.
    restartVetoed_ = false;
    const TWaveFormat outputFormat = MakeOutputFormat();
    const TWaveFormat inputFormat = MakeInputFormat();
    if (!BuildRings())
        return FailStart("Not enough memory for the buffers.");

    const int outputId = host_.OutputDeviceId();
    const int inputId = host_.InputDeviceId();
    MMRESULT result = waves_.OutQueryFormat(outputId, outputFormat);
    if (result != MMSYSERR_NOERROR)
        return FailStart("Output format not supported: " + std::to_string(result));
    result = waves_.InQueryFormat(inputId, inputFormat);
    if (result != MMSYSERR_NOERROR)
        return FailStart("Input format not supported: " + std::to_string(result));
    result = waves_.OutOpen(FWaveOut, outputId, outputFormat, &WaveOutCallback, this);
    if (result != MMSYSERR_NOERROR) {
        return FailStart("Problem creating output handle: " + std::to_string(result));
    }
    result = waves_.InOpen(FWaveIn, inputId, inputFormat, &WaveInCallback, this);
    if (result != MMSYSERR_NOERROR) {
        return FailStart("Problem creating input handle: " + std::to_string(result));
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
    result = FWaveOut->Restart();
    if (result != MMSYSERR_NOERROR) {
        host_.ShowMessage("Start error: " + std::to_string(result), "error");
        RecoverFromStartError();
        return false;
    }
    FWaveIn->Start();
    if (FInQueued.load() == 0 && FOutQueued.load() == 0) {
        // Every primed buffer was refused: no completion will ever run the rules.
        ApplyUnderrunRule();
        ApplyStoppedRule();
    }
    SetCaption("Stop");
    return true;
}

// The primed buffers: the input is not started and the output is paused, so
// none comes back before the devices run.
void TStreamEngine::PrimeInput() {
    for (int n = 0; n < kPrimedBuffers; ++n) {
        const TQueueResult queued = QueueInputSlot(AdvanceIndex(InRing.LB));
        if (queued.Prepared != MMSYSERR_NOERROR)
            host_.ShowMessage("In Prepare error: " + std::to_string(queued.Prepared), "error");
        if (queued.Queued != MMSYSERR_NOERROR)
            host_.ShowMessage("Add in buffer error: " + std::to_string(queued.Queued), "error");
    }
}

// The four silent buffers ahead of the stream are not captured.
void TStreamEngine::PrimeOutput() {
    for (int n = 0; n < kPrimedBuffers; ++n) {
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

// After a failed restart of the output both devices are open with buffers queued.
// The input is started and the output asked once more to play, so that every
// queued buffer comes back and the ordinary stop can drain, close and release.
void TStreamEngine::RecoverFromStartError() {
    FStopping.store(true);
    if (FInQueued.load() == 0 && FOutQueued.load() == 0)
        FStopped.store(true);
    FWaveIn->Start();
    FWaveOut->Restart();
    RunStop(false);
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
    while (!FStopped.load() && tornDownNumber_ < stream) host_.ProcessEvents();
    if (tornDownNumber_ >= stream)
        return true;

    TearDown();
    if (FRestartPending.exchange(false) && !restartVetoed_) {
        Rc.fetch_add(1, std::memory_order_relaxed);
        StartStream();
    }
    return true;
}

void TStreamEngine::TearDown() {
    tornDownNumber_ = streamNumber_;
    // Close waits for the device's last notification to return: after both, no
    // handler or pump runs any more and the rings can go.
    if (FWaveOut) {
        FWaveOut->Close();
        FWaveOut.reset();
    }
    if (FWaveIn) {
        FWaveIn->Close();
        FWaveIn.reset();
    }
    underrunStop_.store(false);
    FreeRings();
    CloseCapture();
    SetCaption("Start");
}

}  // namespace quorvel
