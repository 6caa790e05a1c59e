#pragma once
// A ring of 16 wave buffer slots. Each slot's state byte says who owns it: the
// device, the pump, or nobody. Both rings are worked strictly in index order.

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/WaveDevice.h"

namespace quorvel {

constexpr int kRingSlots = 16;
// Output slots 0 to SilentOutputSlots() - 1 stand ready as silence at every
// start: the output's queue from then on. Five buffers, but never less than
// 100 ms: a sound server holds about 40 ms of what it was given (at 10-ms
// buffers four of them, not yet played, so not yet back) and its input comes
// up to 40 ms late now and then; five 10-ms buffers left one buffer between the
// two, and the output played silence about once a minute.
constexpr int32_t kLeastSilentOutputSlots = 5;
constexpr double kLeastOutputQueueSeconds = 0.1;
// The rest of the ring stays free for the pump to encode into.
constexpr int32_t kMostSilentOutputSlots = 12;

int32_t SilentOutputSlots(uint32_t bufferFrames);

enum TSlotState : uint8_t {
    ssFree = 0,       // idle: next to record (in) / may be encoded into (out)
    ssPlaying = 1,    // out: queued at the output device
    ssRecording = 2,  // in: queued at the input device
    ssRecorded = 3,   // in: recorded, waiting for the pump
    ssFilled = 4,     // out: holds audio, waiting to be queued
};

struct TSlotCorrection {
    uint32_t Step = 0;  // one correction every Step output frames
    uint8_t Kind = 0;   // ckNone, ckDrop or ckInsert
};

struct TWaveRing {
    std::array<WAVEHDR, kRingSlots> Headers{};
    std::array<WAVEHDR*, kRingSlots> HeaderPtrs{};
    std::array<TSlotCorrection, kRingSlots> Corrections{};
    char* Memory = nullptr;
    uint32_t MemorySize = 0;
    uint32_t BufferBytes = 0;
    uint32_t Slack = 0;
    std::atomic<int32_t> LB{-1};   // slot last queued to the device
    std::atomic<int32_t> LPB{-1};  // slot last taken by the pump
    // Each state change is one byte store, owned by one side (see the engine).
    std::array<std::atomic<uint8_t>, kRingSlots> States{};
};

// (index + 1) mod 16, stored and returned: -1 and 15 both give 0.
inline int32_t AdvanceIndex(std::atomic<int32_t>& index) {
    int32_t next = (index.load(std::memory_order_relaxed) + 1) & (kRingSlots - 1);
    index.store(next, std::memory_order_relaxed);
    return next;
}

// The same value without storing it.
inline int32_t NextIndex(int32_t index) { return (index + 1) & (kRingSlots - 1); }

}  // namespace quorvel
