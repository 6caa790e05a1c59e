// The devices' notifications: release the returned buffer, queue what the ring
// allows, watch for starvation, then run the pump.
//
// Counting across threads: the queued counts are raised before a buffer is
// handed to a device and lowered again if it is refused, and PiC/PoC are raised
// before the slot is published to the pump, so no count is ever below the truth.
// The stopped rule reads both queued counts after the handler's own decrement
// (sequentially consistent), so of two last completions on two threads at least
// one sees both counts at 0.

#include "engine/RawCapture.h"
#include "engine/StreamEngine.h"

namespace quorvel {

namespace {
int32_t SlotOf(const WAVEHDR* header) {
    return static_cast<int32_t>(header->dwUser) & (kRingSlots - 1);
}
}  // namespace

void TStreamEngine::WaveOutCallback(IWaveOut*, uint32_t message, void* instance, WAVEHDR* header) {
    if (message != MM_WOM_DONE)
        return;
    auto& engine = *static_cast<TStreamEngine*>(instance);
    {
        std::lock_guard lock(engine.OutDoneLock);
        if (engine.devicesAbandoned_.load(std::memory_order_relaxed))
            return;
        engine.OutputDone(header);
    }
    engine.Pump();
}

void TStreamEngine::WaveInCallback(IWaveIn*, uint32_t message, void* instance, WAVEHDR* header) {
    if (message != MM_WIM_DATA)
        return;
    auto& engine = *static_cast<TStreamEngine*>(instance);
    {
        std::lock_guard lock(engine.InDoneLock);
        if (engine.devicesAbandoned_.load(std::memory_order_relaxed))
            return;
        engine.InputDone(header);
    }
    int32_t skip = engine.SkipCount.load(std::memory_order_relaxed);
    while (skip > 0 &&
           !engine.SkipCount.compare_exchange_weak(skip, skip - 1, std::memory_order_relaxed)) {
    }
    if (skip > 0)
        return;
    engine.Pump();
}

void TStreamEngine::OutputDone(WAVEHDR* header) {
    FOutQueued.fetch_sub(1);
    const MMRESULT result = FWaveOut->UnprepareHeader(header);
    if (result != MMSYSERR_NOERROR) {
        host_.ShowMessage("Output UnPrepare error: " + std::to_string(result), "error");
    }
    PoC.fetch_add(1, std::memory_order_relaxed);
    OutputBuffersDone.fetch_add(1, std::memory_order_relaxed);
    OutRing.States[SlotOf(header)].store(ssFree, std::memory_order_release);
    if (!FStopping.load())
        QueueFilledOutputSlots();
    ApplyUnderrunRule();
    ApplyStoppedRule();
}

void TStreamEngine::InputDone(WAVEHDR* header) {
    FInQueued.fetch_sub(1);
    const MMRESULT result = FWaveIn->UnprepareHeader(header);
    if (result != MMSYSERR_NOERROR) {
        host_.ShowMessage("Input UnPrepare error" + std::to_string(result), "error");
    }
    TotalFramesRecorded.fetch_add(header->dwBytesRecorded / 4, std::memory_order_relaxed);
    PiC.fetch_add(1, std::memory_order_relaxed);
    InRing.States[SlotOf(header)].store(ssRecorded, std::memory_order_release);
    if (!FStopping.load())
        QueueFreeInputSlots();
    ApplyUnderrunRule();
    ApplyStoppedRule();
}

void TStreamEngine::QueueFilledOutputSlots() {
    while (OutRing.States[NextIndex(OutRing.LB.load(std::memory_order_relaxed))].load(
               std::memory_order_acquire) == ssFilled) {
        const int32_t slot = AdvanceIndex(OutRing.LB);
        const TQueueResult queued = QueueOutputSlot(slot, true);
        if (queued.Prepared != MMSYSERR_NOERROR)
            host_.ShowMessage("Output Prepare error: " + std::to_string(queued.Prepared), "error");
        if (queued.Queued != MMSYSERR_NOERROR)
            host_.ShowMessage("Wave out error: " + std::to_string(queued.Queued), "error");
    }
}

void TStreamEngine::QueueFreeInputSlots() {
    while (InRing.States[NextIndex(InRing.LB.load(std::memory_order_relaxed))].load(
               std::memory_order_acquire) == ssFree) {
        const int32_t slot = AdvanceIndex(InRing.LB);
        // The header carries the length the drift decision gave the slot.
        const TQueueResult queued = QueueInputSlot(slot);
        if (queued.Prepared == MMSYSERR_INVALPARAM) {
            host_.ShowMessage("Input Prepare error: " + std::to_string(queued.Prepared) + "\r" +
                                  std::to_string(slot),
                              "error");
        }
        if (queued.Queued != MMSYSERR_NOERROR)
            host_.ShowMessage("Add input buffer error: " + std::to_string(queued.Queued), "error");
    }
}

// Hands one slot to a device. The state and the queued count come first, since
// the buffer may come back before the call returns; the count is taken back when
// the device refuses the buffer (the slot then stays marked, as if queued).
TStreamEngine::TQueueResult TStreamEngine::QueueInputSlot(int32_t slot) {
    InRing.States[slot].store(ssRecording, std::memory_order_relaxed);
    WAVEHDR* header = InRing.HeaderPtrs[slot];
    TQueueResult result;
    result.Prepared = FWaveIn->PrepareHeader(header);
    FInQueued.fetch_add(1);
    result.Queued = FWaveIn->AddBuffer(header);
    if (result.Queued != MMSYSERR_NOERROR)
        FInQueued.fetch_sub(1);
    return result;
}

TStreamEngine::TQueueResult TStreamEngine::QueueOutputSlot(int32_t slot, bool capture) {
    OutRing.States[slot].store(ssPlaying, std::memory_order_relaxed);
    if (capture)
        CaptureSlot(slot);
    WAVEHDR* header = OutRing.HeaderPtrs[slot];
    TQueueResult result;
    result.Prepared = FWaveOut->PrepareHeader(header);
    FOutQueued.fetch_add(1);
    result.Queued = FWaveOut->Write(header);
    if (result.Queued != MMSYSERR_NOERROR)
        FOutQueued.fetch_sub(1);
    return result;
}

void TStreamEngine::CaptureSlot(int32_t slot) {
    const WAVEHDR& header = OutRing.Headers[slot];
    const int error = capture_->Append(header.lpData, header.dwBufferLength);
    // Capture is off after a failure, so the message comes once.
    if (error != 0) {
        host_.ShowMessage("Write to file error: " + std::to_string(error), "error");
        host_.CaptureSwitchedOff();
    }
}

void TStreamEngine::ApplyUnderrunRule() {
    if ((FInQueued.load() >= 2 && FOutQueued.load() >= 2) || FStopping.load())
        return;
    // Only the completion that really sets FStopping asks for the restart.
    if (FStopping.exchange(true))
        return;
    underrunStop_.store(true);
    host_.EnableStopTimer();
}

void TStreamEngine::ApplyStoppedRule() {
    if (FInQueued.load() == 0 && FOutQueued.load() == 0 && FStopping.load())
        FStopped.store(true);
}

}  // namespace quorvel
