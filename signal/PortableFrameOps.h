#pragma once
// The vector steps of the frame loop written with the compiler's vector
// extensions only, for any processor (64-bit ARM among them). Each step gives
// exactly the bits of its x86 counterpart in X86FrameOps.h; x86 builds compile
// this set too, so that their tests check it.

#include <cstdint>
#include <cstring>

#include "signal/StereoLanes.h"

namespace quorvel {

struct TPortableFrameOps {
    // One input frame as two 16-bit lanes: [0] left, [1] right.
    using TRawFrame = int16_t __attribute__((vector_size(4)));
    using TFourBits = uint32_t __attribute__((vector_size(16)));

    // The frame from its two samples as they lie in memory, read as one word.
    static TRawFrame FromBits(int32_t both) {
        TRawFrame frame;
        std::memcpy(&frame, &both, sizeof frame);
        return frame;
    }

    static TRawFrame Silence() { return TRawFrame{0, 0}; }

    // Both samples widened to double: exact.
    static TLanes Widen(TRawFrame raw) { return __builtin_convertvector(raw, TLanes); }

    static TRawFrame Higher(TRawFrame a, TRawFrame b) { return a > b ? a : b; }
    static TRawFrame Lower(TRawFrame a, TRawFrame b) { return a < b ? a : b; }
    static int16_t Lane(TRawFrame raw, int lane) { return raw[lane]; }

    // The clipper's two tests in the order the x86 minimum and maximum make them.
    static TLanes Clip(TLanes v, TLanes high, TLanes low) {
        v = high < v ? high : v;
        return low > v ? low : v;
    }

    // Four frames' (left, right) singles, as two 8-byte loads.
    static TFourSingles LoadPairs(const float* pairs) {
        TSingleLanes first, second;
        std::memcpy(&first, pairs, sizeof first);
        std::memcpy(&second, pairs + 2, sizeof second);
        return __builtin_shufflevector(first, second, 0, 1, 2, 3);
    }

    // |c| by clearing the sign bit, as the x86 and-not does (-0 becomes +0).
    static TFourSingles Magnitude(TFourSingles c) {
        return reinterpret_cast<TFourSingles>(reinterpret_cast<TFourBits>(c) & 0x7fffffffu);
    }

    static TFourSingles Higher(TFourSingles a, TFourSingles b) { return a > b ? a : b; }

    // The output limit: at most +limit, then at least -limit.
    static TFourSingles Limit(TFourSingles c, float limit) {
        const TFourSingles high = {limit, limit, limit, limit};
        c = high < c ? high : c;
        return -high > c ? -high : c;
    }

    // Each of four composite values into both channels of its frame.
    static void StoreFramesTwice(float* out, TFourSingles composite) {
        const TFourSingles frames01 = __builtin_shufflevector(composite, composite, 0, 0, 1, 1);
        const TFourSingles frames23 = __builtin_shufflevector(composite, composite, 2, 2, 3, 3);
        std::memcpy(out, &frames01, sizeof frames01);
        std::memcpy(out + 4, &frames23, sizeof frames23);
    }

    // The working pair rounded to single into one frame of the output buffer.
    static void StorePair(float* out, TLanes pair) {
        const TSingleLanes singles = __builtin_convertvector(pair, TSingleLanes);
        std::memcpy(out, &singles, sizeof singles);
    }
};

}  // namespace quorvel
