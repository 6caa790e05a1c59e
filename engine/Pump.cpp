// The pump: pairs recorded input slots with free output slots, in ring order,
// has each pair encoded and decides the input slot's correction for its next
// pass. While the drift control finds a backlog, each recorded input slot is
// dropped instead, before an output slot is filled: the dropped buffers follow
// one another, so the programme jumps at one point only (see DriftControl.h).

#include <cmath>

#include "engine/DriftDecision.h"
#include "engine/StreamEngine.h"
#include "signal/BlockEncoder.h"
#include "signal/RdsStage.h"

namespace quorvel {

void TStreamEngine::Pump() {
    std::lock_guard lock(PumpLock);
    NoteOutputGaps();
    uint32_t runChange = 0;  // published as AddBytes
    bool encoded = false;
    for (;;) {
        const int32_t nextIn = NextIndex(InRing.LPB.load(std::memory_order_relaxed));
        const int32_t nextOut = NextIndex(OutRing.LPB.load(std::memory_order_relaxed));
        if (InRing.States[nextIn].load(std::memory_order_acquire) != ssRecorded)
            break;
        // A stop's drain leaves the counts to run down: nothing to drop there.
        const TDriftControl::TInputFate fate =
            FStopping.load() ? TDriftControl::TInputFate::Encode
                             : Drift.NextInputFate(PiC.load(std::memory_order_relaxed) -
                                                       PoC.load(std::memory_order_relaxed),
                                                   FOutQueued.load() > silentOutputSlots_);
        if (fate != TDriftControl::TInputFate::Encode) {
            if (!MayDrop(fate))
                break;
            if (fate == TDriftControl::TInputFate::DropNewBacklog)
                BacklogDrops.fetch_add(1, std::memory_order_relaxed);
            DropInput(AdvanceIndex(InRing.LPB));
            continue;
        }
        if (OutRing.States[nextOut].load(std::memory_order_acquire) != ssFree)
            break;
        PiC.fetch_sub(1, std::memory_order_relaxed);
        PoC.fetch_sub(1, std::memory_order_relaxed);
        const int32_t inputSlot = AdvanceIndex(InRing.LPB);
        const int32_t outputSlot = AdvanceIndex(OutRing.LPB);
        TakeInput(inputSlot);
        Drift.OutputSlotTaken(OutRing.Headers[outputSlot].dwTime);
        outputTiming_.SlotTaken(outputSlot, OutRing.Headers[outputSlot].dwTime);
        EncodeSlot(inputSlot, outputSlot);
        DecideCorrection(inputSlot, runChange);
        InRing.States[inputSlot].store(ssFree, std::memory_order_release);
        OutRing.States[outputSlot].store(ssFilled, std::memory_order_release);
        encoded = true;
    }
    if (encoded)
        QueueEncodedOutput();
    PublishDrift();
}

// What the pump encoded goes to the output at once, not at the output's next
// completion: a sound server hands a buffer back only once it has played it,
// up to 40 ms after it took it, and until then the encoded buffer would wait
// while the device may already be asking for it.
void TStreamEngine::QueueEncodedOutput() {
    std::lock_guard lock(OutDoneLock);
    if (devicesAbandoned_.load(std::memory_order_relaxed) || FStopping.load())
        return;
    QueueFilledOutputSlots();
}

// Silence the output played for want of a buffer is a backlog of exactly that
// size: the drift control learns it before the counts show it.
void TStreamEngine::NoteOutputGaps() {
    if (FStopping.load() || !FWaveOut)
        return;
    const uint64_t dry = FWaveOut->FramesPlayedDry();
    if (dry == dryFramesSeen_)
        return;
    Drift.OutputPlayedDry(dry - dryFramesSeen_);
    dryFramesSeen_ = dry;
}

// A backlog takes the buffers waiting when it is found at once; beyond them,
// one per buffer the output plays, with nothing encoded in between, so the
// programme still jumps once. An output that stops altogether thus leaves the
// input to run out, and the underrun rule restarts the stream, instead of the
// input being dropped for ever.
bool TStreamEngine::MayDrop(TDriftControl::TInputFate fate) {
    const uint64_t played = OutputBuffersDone.load(std::memory_order_relaxed);
    if (fate == TDriftControl::TInputFate::DropNewBacklog)
        dropsInHand_ = PiC.load(std::memory_order_relaxed);
    if (played != outputsAtLastDrop_) {
        outputsAtLastDrop_ = played;
        return true;
    }
    if (dropsInHand_ <= 0)
        return false;
    --dropsInHand_;
    return true;
}

void TStreamEngine::TakeInput(int32_t slot) {
    const WAVEHDR& header = InRing.Headers[slot];
    Drift.InputTaken(header.dwBytesRecorded / 4, header.dwTime);
}

// A dropped slot pairs with no output slot, and records its next pass at the
// nominal length.
void TStreamEngine::DropInput(int32_t slot) {
    PiC.fetch_sub(1, std::memory_order_relaxed);
    TakeInput(slot);
    Drift.InputDropped();
    TotalFramesDropped.fetch_add(InRing.Headers[slot].dwBytesRecorded / 4,
                                 std::memory_order_relaxed);
    InRing.Headers[slot].dwBufferLength = InRing.BufferBytes;
    InRing.Corrections[slot] = TSlotCorrection{0, ckNone};
    InRing.States[slot].store(ssFree, std::memory_order_release);
}

void TStreamEngine::EncodeSlot(int32_t inputSlot, int32_t outputSlot) {
    const WAVEHDR& input = InRing.Headers[inputSlot];
    const TSlotCorrection correction = InRing.Corrections[inputSlot];
    // The encoder gets the frames actually recorded, never more than the slot holds.
    const uint32_t slotFrames = (InRing.BufferBytes + InRing.Slack) / 4;
    uint32_t frames = input.dwBytesRecorded / 4;
    if (frames > slotFrames)
        frames = slotFrames;
    encoder_(reinterpret_cast<const int16_t*>(input.lpData),
             reinterpret_cast<float*>(OutRing.Headers[outputSlot].lpData), correction.Kind,
             correction.Step, frames);
    outputTiming_.Written(outputSlot, RdsStageFrame());
    const uint32_t consumed = InputFramesConsumed(NumSam.load(std::memory_order_relaxed),
                                                  correction.Kind, correction.Step, frames);
    TotalFramesConsumed.fetch_add(consumed, std::memory_order_relaxed);
    TotalBuffersEncoded.fetch_add(1, std::memory_order_relaxed);
}

void TStreamEngine::DecideCorrection(int32_t slot, uint32_t& runChange) {
    const uint32_t numSam = NumSam.load(std::memory_order_relaxed);
    const int32_t countDifference =
        PiC.load(std::memory_order_relaxed) - PoC.load(std::memory_order_relaxed);
    const int32_t frames = Drift.NextCorrection(
        MostCorrectionFrames(numSam, InRing.BufferBytes, InRing.Slack), countDifference);
    const TDriftDecision decision =
        CorrectionForFrames(frames, numSam, InRing.BufferBytes, InRing.Slack);
    InRing.Headers[slot].dwBufferLength = decision.Length;
    InRing.Corrections[slot] = TSlotCorrection{decision.Step, decision.Kind};
    if (decision.Kind == ckDrop)
        SCup.fetch_add(1, std::memory_order_relaxed);
    if (decision.Kind == ckInsert)
        SCdown.fetch_add(1, std::memory_order_relaxed);
    if (decision.Kind != ckNone)
        runChange = decision.ChangeBytes;
    Sync.store(decision.Step, std::memory_order_relaxed);
    InBLen.store(decision.Length, std::memory_order_relaxed);
    AddBytes.store(runChange, std::memory_order_relaxed);
}

void TStreamEngine::PublishDrift() {
    DelayKnown.store(Drift.DelayKnown(), std::memory_order_relaxed);
    DelaySeconds.store(Drift.Delay(), std::memory_order_relaxed);
    ClockRatioPpm.store(Drift.RateRatioPpm(), std::memory_order_relaxed);
}

bool TStreamEngine::FramePlayingIn(double seconds, int64_t& frame) const {
    const double frameZero = outputTiming_.FrameZeroTime();
    const double now = FWaveOut ? FWaveOut->ClockNow() : 0.0;
    if (std::isnan(frameZero) || now <= 0)
        return false;
    frame = TOutputTiming::FrameAt(frameZero, now + seconds);
    return true;
}

}  // namespace quorvel
