// Building and releasing the two rings of 16 buffers at every start and stop.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/StreamEngine.h"
#include "signal/BlockEncoder.h"
#include "signal/CarrierTables.h"
#include "signal/ChainParams.h"

namespace quorvel {

namespace {

constexpr int kSmallestBarPosition = 768;
constexpr int kLargestBarPosition = 768000;
constexpr uint32_t kInputSlack = 1024;  // room for a recording lengthened by the drift decision

// The stride may be larger than BufferBytes: an input slot is followed by its slack, which
// dwBufferLength leaves out, so the device is not offered that space. dwUser carries the slot
// index, which links a returned header to its slot.
void SetUpSlots(TWaveRing& ring, uint32_t stride) {
    for (int i = 0; i < kRingSlots; ++i) {
        WAVEHDR& header = ring.Headers[i];
        header = WAVEHDR{};
        header.lpData = ring.Memory + static_cast<size_t>(i) * stride;
        header.dwBufferLength = ring.BufferBytes;
        header.dwBytesRecorded = ring.BufferBytes;
        header.dwUser = static_cast<uintptr_t>(i);
        ring.HeaderPtrs[i] = &header;
        ring.Corrections[i] = TSlotCorrection{0, ckNone};
        ring.States[i].store(ssFree, std::memory_order_release);
    }
}

}  // namespace

// Counts the buffers needed to cover kLeastOutputQueueSeconds, rounded up. Zero frames cannot be
// divided by, so that case takes the upper limit.
int32_t SilentOutputSlots(uint32_t bufferFrames) {
    if (bufferFrames == 0)
        return kMostSilentOutputSlots;
    const double slots = std::ceil(kLeastOutputQueueSeconds * kSampleRate / bufferFrames);
    // Clamping happens while the value is still a double, so a huge quotient from tiny buffers
    // never reaches the integer conversion.
    return static_cast<int32_t>(std::clamp<double>(slots, kLeastSilentOutputSlots,
                                                   kMostSilentOutputSlots));
}

bool TStreamEngine::BuildRings() {
    SkipCount.store(0, std::memory_order_relaxed);
    SCup.store(0, std::memory_order_relaxed);
    SCdown.store(0, std::memory_order_relaxed);
    host_.SetDeviceControlsEnabled(false);
    ++streamNumber_;

    int position = host_.BufferBarPosition();
    if (position < kSmallestBarPosition)
        position = kSmallestBarPosition;
    if (position > kLargestBarPosition)
        position = kLargestBarPosition;
    InRing.Slack = kInputSlack;
    OutRing.Slack = 0;
    // Clearing the low three bits rounds down to a multiple of 8 bytes, which is two input frames
    // of 4 bytes. A position of 768 gives 153, then 152 bytes or 38 frames; the output buffer gets
    // 304 bytes, again 38 frames at 8 bytes each.
    InRing.BufferBytes = (static_cast<uint32_t>(position) / 5) & ~7u;
    OutRing.BufferBytes = 2 * InRing.BufferBytes;
    InRing.MemorySize = kRingSlots * (InRing.BufferBytes + InRing.Slack);
    OutRing.MemorySize = kRingSlots * OutRing.BufferBytes;

    InRing.Memory = static_cast<char*>(allocator_(InRing.MemorySize));
    OutRing.Memory = static_cast<char*>(allocator_(OutRing.MemorySize));
    if (InRing.Memory == nullptr || OutRing.Memory == nullptr)
        return false;
    // Every output buffer starts as silence.
    std::memset(InRing.Memory, 0, InRing.MemorySize);
    std::memset(OutRing.Memory, 0, OutRing.MemorySize);

    SetUpSlots(InRing, InRing.BufferBytes + InRing.Slack);
    SetUpSlots(OutRing, OutRing.BufferBytes);
    silentOutputSlots_ = SilentOutputSlots(InRing.BufferBytes / 4);
    // The leading output slots count as already filled with the silence written above, and LPB
    // names the last of them: with 4 such slots, 0 to 3 are filled and LPB starts at 3.
    for (int i = 0; i < silentOutputSlots_; ++i)
        OutRing.States[i].store(ssFilled, std::memory_order_release);
    InRing.LB.store(-1, std::memory_order_relaxed);
    OutRing.LB.store(-1, std::memory_order_relaxed);
    InRing.LPB.store(-1, std::memory_order_relaxed);
    OutRing.LPB.store(silentOutputSlots_ - 1, std::memory_order_relaxed);
    PiC.store(0, std::memory_order_relaxed);
    PoC.store(1, std::memory_order_relaxed);

    NumSam.store(InRing.BufferBytes / 4, std::memory_order_relaxed);
    if (OutRing.BufferBytes / 8 != NumSam.load(std::memory_order_relaxed)) {
        host_.ShowMessage("There is a problem by creation the buffers.", "Error");
    }
    dryFramesSeen_ = 0;
    Drift.Start(NumSam.load(std::memory_order_relaxed), silentOutputSlots_);
    outputTiming_.Start();
    DelayKnown.store(false, std::memory_order_relaxed);
    PrepareChain(host_.SelectedPreEmphasis());
    host_.StoreFallBackSettings();
    return true;
}

void TStreamEngine::FreeRings() {
    // The allocator must hand out memory that std::free accepts. Null is fine here, so a build
    // that got only one block can be released too. No device may still hold a header into these
    // blocks.
    std::free(InRing.Memory);
    std::free(OutRing.Memory);
    InRing.Memory = nullptr;
    OutRing.Memory = nullptr;
    host_.SetDeviceControlsEnabled(true);
    ResetReadings();
}

}  // namespace quorvel
