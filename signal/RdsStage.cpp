#include "signal/RdsStage.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "signal/CarrierTables.h"

namespace quorvel {

namespace {

// 19 bits take exactly 3072 frames.
constexpr uint64_t kFramesPer19Bits = 3072;
constexpr uint64_t kBitPhases = 19;
constexpr double kBitFrames = static_cast<double>(kFramesPer19Bits) / kBitPhases;

constexpr int kGroupBits = 104;
constexpr int kBlockBits = 26;

// Each impulse's response is kept over +-kSpanBits bits; a symbol's table
// begins kLeadFrames before the bit's start and covers both impulses.
constexpr double kSpanBits = 3.0;
constexpr int kLeadFrames = static_cast<int>(kSpanBits * kBitFrames) + 2;
constexpr int kSymbolFrames =
    kLeadFrames + static_cast<int>(kSpanBits * kBitFrames + kBitFrames / 2) + 3;

// Future output: every symbol placed ahead of the current chunk fits.
constexpr uint32_t kRingFrames = 4096;
constexpr uint32_t kRingMask = kRingFrames - 1;
constexpr uint32_t kChunkFrames = 256;
static_assert(kChunkFrames + kSymbolFrames <= kRingFrames);

// One impulse through the transmitter's shaping, H(f) = cos(pi f td / 4) for
// |f| <= 2 / td, in closed form: (td / 8 pi) cos(4 pi t / td) / (td^2 / 64 - t^2),
// whose value at t = +-td/8, where both parts vanish, is 2 / td. Kept under a
// raised-cosine window over +-kSpanBits bits.
double ShapedImpulse(double t) {
    const double td = kBitFrames;
    if (std::fabs(t) >= kSpanBits * td)
        return 0.0;
    const double denominator = td * td / 64.0 - t * t;
    const double response =
        std::fabs(denominator) < 1e-9 * td * td
            ? 2.0 / td
            : td / (8.0 * M_PI) * std::cos(4.0 * M_PI * t / td) / denominator;
    const double window = 0.5 * (1.0 + std::cos(M_PI * t / (kSpanBits * td)));
    return response * window;
}

// The biphase symbol of a bit that begins at t = 0: the impulse, then its
// opposite half a bit later.
double Symbol(double t) {
    return ShapedImpulse(t) - ShapedImpulse(t - kBitFrames / 2);
}

// Frame F of the stage begins bit k when F = floor(3072 k / 19); the bit's
// true start lies (3072 k mod 19) / 19 of a frame after F: one of 19 phases.
uint64_t BitStartFrame(uint64_t bit) {
    return bit * kFramesPer19Bits / kBitPhases;
}
int BitPhase(uint64_t bit) {
    return static_cast<int>(bit * kFramesPer19Bits % kBitPhases);
}

// The symbol sampled at each phase, scaled so that no sequence of bits can
// take the sum of overlapping symbols beyond 1: the level is then the largest
// the subcarrier's envelope can reach.
struct TSymbolTables {
    float Table[kBitPhases][kSymbolFrames];

    TSymbolTables() {
        double shapes[kBitPhases][kSymbolFrames];
        for (uint64_t p = 0; p < kBitPhases; ++p)
            for (int i = 0; i < kSymbolFrames; ++i)
                shapes[p][i] = Symbol(i - kLeadFrames - static_cast<double>(p) / kBitPhases);
        double largest = 0.0;
        for (uint64_t frame = kFramesPer19Bits; frame < 2 * kFramesPer19Bits; ++frame) {
            double sum = 0.0;
            for (uint64_t bit = 0; BitStartFrame(bit) < frame + kLeadFrames + kSymbolFrames; ++bit) {
                const int64_t i = static_cast<int64_t>(frame) -
                                  static_cast<int64_t>(BitStartFrame(bit)) + kLeadFrames;
                if (i >= 0 && i < kSymbolFrames)
                    sum += std::fabs(shapes[BitPhase(bit)][i]);
            }
            largest = std::max(largest, sum);
        }
        for (uint64_t p = 0; p < kBitPhases; ++p)
            for (int i = 0; i < kSymbolFrames; ++i)
                Table[p][i] = static_cast<float>(shapes[p][i] / largest);
    }
};

const TSymbolTables Symbols;

// Four singles at once, as plain vector arithmetic that every processor has;
// the same bits as one at a time.
using TFour = float __attribute__((vector_size(16)));
constexpr uint32_t kVectorSingles = 4;

inline TFour Load4(const float* p) {
    TFour v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store4(float* p, TFour v) {
    std::memcpy(p, &v, sizeof v);
}

// destination[i] += scale * source[i]
void AddScaled(float* destination, const float* source, float scale, uint32_t count) {
    uint32_t i = 0;
    for (; i + 2 * kVectorSingles <= count; i += 2 * kVectorSingles) {
        Store4(destination + i, Load4(destination + i) + scale * Load4(source + i));
        Store4(destination + i + 4, Load4(destination + i + 4) + scale * Load4(source + i + 4));
    }
    for (; i < count; ++i) destination[i] += scale * source[i];
}

// out[i] = ring[i] * tone[i], and the ring slot is cleared for the future.
void TakeOnCarrier(float* out, float* ring, const float* tone, uint32_t count) {
    uint32_t i = 0;
    for (; i + kVectorSingles <= count; i += kVectorSingles) {
        Store4(out + i, Load4(ring + i) * Load4(tone + i));
        Store4(ring + i, TFour{});
    }
    for (; i < count; ++i) {
        out[i] = ring[i] * tone[i];
        ring[i] = 0.0f;
    }
}

// The group sequence's count, for the control thread.
std::atomic<uint32_t> TextsSent{0};

struct TRdsStage {
    float Ring[kRingFrames] = {};  // future output; each slot is cleared when read
    float Output[kRdsMaxBlockFrames] = {};  // the block handed to the encoder
    uint64_t Frame = 0;            // the stage's frame count: the next frame to read
    uint64_t NextBit = 0;          // the next bit to place
    bool Sending = false;
    uint64_t QuietFrom = 0;  // not sending: the ring holds nothing from here on
    TRdsContent Content;
    TRdsGroupSequence Sequence;
    uint32_t GroupBlocks[4] = {};
    int BitInGroup = kGroupBits;  // kGroupBits: the next bit begins a new group
    bool PreviousCoded = false;   // the differential coder's last output

    uint64_t TableStart(uint64_t bit) const { return BitStartFrame(bit) - kLeadFrames; }

    // The first bit whose symbol lies wholly at or after the current frame, so
    // that no symbol starts cut.
    void StartSending() {
        Sending = true;
        NextBit = ((Frame + kLeadFrames) * kBitPhases + kFramesPer19Bits - 1) / kFramesPer19Bits;
        BitInGroup = kGroupBits;
        Sequence.Restart();
    }

    void StopSending() {
        Sending = false;
        QuietFrom = NextBit == 0 ? Frame : TableStart(NextBit - 1) + kSymbolFrames;
    }

    // A group from the latest consistent content; false when RDS has been
    // switched off meanwhile.
    bool StartGroup() {
        ReadRdsContent(Content);  // an inconsistent copy keeps the previous content
        if (!Content.On)
            return false;
        const TRdsGroup group = Sequence.Next(Content, ClockWordDue());
        TextsSent.store(Sequence.TextsSent, std::memory_order_relaxed);
        for (int b = 0; b < 4; ++b) GroupBlocks[b] = RdsBlockBits(group.Blocks[b], kRdsOffsetWords[b]);
        BitInGroup = 0;
        return true;
    }

    // The published minute where the group starting now is the one to carry
    // it: a minute with an edge goes with the group whose end lies within
    // half a group of the edge (groups follow each other every 87.6 ms, so
    // exactly one does); 0 (none) before that.
    uint64_t ClockWordDue() const {
        const TRdsClockDue due = ReadRdsClockDue();
        if (due.EdgeFrame == 0)
            return due.Word;
        const uint64_t groupEnd = BitStartFrame(NextBit + kGroupBits);
        const uint64_t halfGroup = BitStartFrame(kGroupBits) / 2;
        return groupEnd + halfGroup >= due.EdgeFrame ? due.Word : 0;
    }

    void PlaceNextBit() {
        if (BitInGroup == kGroupBits && !StartGroup()) {
            StopSending();
            return;
        }
        const uint32_t block = GroupBlocks[BitInGroup / kBlockBits];
        const bool bit = (block >> (kBlockBits - 1 - BitInGroup % kBlockBits)) & 1;
        ++BitInGroup;
        const bool coded = PreviousCoded != bit;
        PreviousCoded = coded;
        const float amplitude = coded ? Content.Level : -Content.Level;

        const float* symbol = Symbols.Table[BitPhase(NextBit)];
        const uint32_t first = static_cast<uint32_t>(TableStart(NextBit) & kRingMask);
        const uint32_t beforeWrap = std::min<uint32_t>(kSymbolFrames, kRingFrames - first);
        AddScaled(Ring + first, symbol, amplitude, beforeWrap);
        AddScaled(Ring, symbol + beforeWrap, amplitude, kSymbolFrames - beforeWrap);
        ++NextBit;
    }

    // Reads `frames` frames of the ring onto the carrier, clearing what it reads.
    void ReadOut(float* out, uint32_t frames, ptrdiff_t& carrierIndex) {
        const float* carrier = CarrierTables.RdsCarrierTable;
        while (frames > 0) {
            const uint32_t slot = static_cast<uint32_t>(Frame & kRingMask);
            uint32_t run = std::min(frames, kRingFrames - slot);
            run = std::min<uint32_t>(run, static_cast<uint32_t>(kCarrierTableLength - carrierIndex));
            TakeOnCarrier(out, Ring + slot, carrier + carrierIndex, run);
            out += run;
            frames -= run;
            Frame += run;
            carrierIndex += run;
            if (carrierIndex == kCarrierTableLength)
                carrierIndex = 0;
        }
    }

    const float* Block(uint32_t frames, ptrdiff_t carrierIndex) {
        if (!Sending) {
            ReadRdsContent(Content);
            if (Content.On)
                StartSending();
        }
        if ((!Sending && Frame >= QuietFrom) || frames > kRdsMaxBlockFrames) {
            Frame += frames;
            return nullptr;
        }
        float* out = Output;
        while (frames > 0) {
            const uint32_t chunk = std::min(frames, kChunkFrames);
            while (Sending && TableStart(NextBit) < Frame + chunk) PlaceNextBit();
            ReadOut(out, chunk, carrierIndex);
            out += chunk;
            frames -= chunk;
        }
        return Output;
    }
};

TRdsStage Stage;

}  // namespace

const float* RdsBlock(uint32_t frames, ptrdiff_t carrierIndex) {
    return Stage.Block(frames, carrierIndex);
}

void ResetRdsStage() {
    Stage = TRdsStage{};
    TextsSent.store(0, std::memory_order_relaxed);
}

uint32_t RdsTextsSent() {
    return TextsSent.load(std::memory_order_relaxed);
}

uint32_t RdsSymbolFrames() {
    return kSymbolFrames;
}

uint64_t RdsStageFrame() {
    return Stage.Frame;
}

}  // namespace quorvel
