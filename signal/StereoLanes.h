#pragma once
// A left/right pair of values carried as the two lanes of one vector, so the
// encoder runs both channels with one instruction per step. Each lane holds a
// single-precision value widened to double: sums and products are formed in
// double and rounded back to single wherever the chain stores a value.

#if defined(__SSE2__)
#include <immintrin.h>
#endif
#if defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace quorvel {

using TLanes = double __attribute__((vector_size(16)));  // [0] left, [1] right
using TSingleLanes = float __attribute__((vector_size(8)));

inline TLanes Lanes(double both) {
    return TLanes{both, both};
}

// A constant the compiler must treat as unknown. Loop constants made opaque
// stay in a register or in memory as one 16-byte value, instead of being
// rebuilt from a scalar constant at every use.
inline TLanes Opaque(TLanes v) {
#if defined(__SSE2__)
    asm("" : "+x"(v));
#elif defined(__aarch64__)
    asm("" : "+w"(v));
#endif
    return v;
}

// Rounds each lane to the nearest single-precision value, as a store to a
// single-precision variable would.
inline TLanes RoundToSingle(TLanes v) {
#if defined(__SSE2__)
    // The two conversions directly: this sits in the filters' feedback loops,
    // where every cycle of latency counts.
    return reinterpret_cast<TLanes>(_mm_cvtps_pd(_mm_cvtpd_ps(reinterpret_cast<__m128d>(v))));
#else
    return __builtin_convertvector(__builtin_convertvector(v, TSingleLanes), TLanes);
#endif
}

// Four frames of one channel, or of the composite, for the parts of the chain
// that work across frames.
using TFourSingles = float __attribute__((vector_size(16)));
using TFourDoubles = double __attribute__((vector_size(32)));

// Four lanes as two vectors of two, for processors whose vectors hold two
// doubles: there a four-lane vector lives in memory, and each change of its
// halves went through a store and a reload of its single lanes. The same
// arithmetic lane by lane, so the same bits.
struct TTwoLanes {
    TLanes Lo, Hi;
};
inline TTwoLanes operator+(const TTwoLanes& a, const TTwoLanes& b) {
    return {a.Lo + b.Lo, a.Hi + b.Hi};
}
inline TTwoLanes operator-(const TTwoLanes& a, const TTwoLanes& b) {
    return {a.Lo - b.Lo, a.Hi - b.Hi};
}
inline TTwoLanes operator*(const TTwoLanes& a, const TTwoLanes& b) {
    return {a.Lo * b.Lo, a.Hi * b.Hi};
}

// The halves of four lanes, in either form.
inline TLanes LowHalf(const TFourDoubles& q) { return __builtin_shufflevector(q, q, 0, 1); }
inline TLanes HighHalf(const TFourDoubles& q) { return __builtin_shufflevector(q, q, 2, 3); }
inline void Join(TLanes low, TLanes high, TFourDoubles& q) {
    q = __builtin_shufflevector(low, high, 0, 1, 2, 3);
}
inline TLanes LowHalf(const TTwoLanes& q) { return q.Lo; }
inline TLanes HighHalf(const TTwoLanes& q) { return q.Hi; }
inline void Join(TLanes low, TLanes high, TTwoLanes& q) { q = {low, high}; }

// c + a * b, for the steps where a * b is a product of two single-precision
// values: such a product is exact in double, so fusing it into the sum changes
// no rounding. Three ways of doing it: one for any processor, one for x86
// processors with fused multiply-add and one for 64-bit ARM, which has it
// always; both fused ones do the step in one instruction and with one
// rounding's latency instead of two.
struct TPlainArithmetic {
    static TLanes MulAdd(TLanes a, TLanes b, TLanes c) { return c + a * b; }
    // Whether the cut-off's feedback sums start one frame early (see
    // TCutOffFeedback::NextFramePartial): worth it where a step of the sum
    // takes as long as a fused multiply-add, not where it is a short addition.
    static constexpr bool kEarlyFeedbackSums = false;
};

#if defined(__x86_64__) || defined(__i386__)
struct TFusedArithmetic {
    // Written as the instruction itself: an intrinsic would need the AVX2 target
    // on every function between here and the loop that runs it. Only loops
    // compiled for AVX2 and FMA and chosen by FusedArithmeticAvailable() use it.
    __attribute__((always_inline)) static inline TLanes MulAdd(TLanes a, TLanes b, TLanes c) {
        asm("vfmadd231pd %2, %1, %0" : "+x"(c) : "x"(a), "xm"(b));
        return c;
    }
    static constexpr bool kEarlyFeedbackSums = true;
};
#endif

#if defined(__aarch64__)
struct TNeonFusedArithmetic {
    static TLanes MulAdd(TLanes a, TLanes b, TLanes c) {
        return reinterpret_cast<TLanes>(vfmaq_f64(reinterpret_cast<float64x2_t>(c),
                                                  reinterpret_cast<float64x2_t>(a),
                                                  reinterpret_cast<float64x2_t>(b)));
    }
    static constexpr bool kEarlyFeedbackSums = true;
};
#endif

}  // namespace quorvel
