#pragma once
// The vector steps of the frame loop as SSE2 instructions, for x86 processors;
// the same steps as TPortableFrameOps, bit for bit, in fewer instructions.

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "signal/StereoLanes.h"

namespace quorvel {

struct TX86FrameOps {
    // One input frame in the two low 16-bit lanes: 0 left, 1 right.
    using TRawFrame = __m128i;

    static TRawFrame FromBits(int32_t both) { return _mm_cvtsi32_si128(both); }
    static TRawFrame Silence() { return _mm_setzero_si128(); }

    static TLanes Widen(TRawFrame raw) {
        const __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(raw, raw), 16);
        return reinterpret_cast<TLanes>(_mm_cvtepi32_pd(wide));
    }

    static TRawFrame Higher(TRawFrame a, TRawFrame b) { return _mm_max_epi16(a, b); }
    static TRawFrame Lower(TRawFrame a, TRawFrame b) { return _mm_min_epi16(a, b); }

    // Through memory, so that the lane need not be a constant (the extract
    // instruction takes only an immediate, which an unoptimised build or
    // another compiler does not make of a function argument).
    static int16_t Lane(TRawFrame raw, int lane) {
        alignas(16) int16_t lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), raw);
        return lanes[lane];
    }

    // minpd(a, b) is a < b ? a : b and maxpd(a, b) is a > b ? a : b: the
    // clipper's two tests, in one instruction each.
    static TLanes Clip(TLanes v, TLanes high, TLanes low) {
        const __m128d clipped =
            _mm_min_pd(reinterpret_cast<__m128d>(high), reinterpret_cast<__m128d>(v));
        return reinterpret_cast<TLanes>(_mm_max_pd(reinterpret_cast<__m128d>(low), clipped));
    }

    // One 8-byte load per frame, as the loop stored them: a wider load over two
    // stores still in flight could not take its data from them.
    static TFourSingles LoadPairs(const float* pairs) {
        const __m128 first = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(pairs)));
        return reinterpret_cast<TFourSingles>(
            _mm_loadh_pi(first, reinterpret_cast<const __m64*>(pairs + 2)));
    }

    static TFourSingles Magnitude(TFourSingles c) {
        return reinterpret_cast<TFourSingles>(
            _mm_andnot_ps(_mm_set1_ps(-0.0f), reinterpret_cast<__m128>(c)));
    }

    // maxps(a, b) is a > b ? a : b.
    static TFourSingles Higher(TFourSingles a, TFourSingles b) {
        return reinterpret_cast<TFourSingles>(
            _mm_max_ps(reinterpret_cast<__m128>(a), reinterpret_cast<__m128>(b)));
    }

    // minps(a, b) is a < b ? a : b, maxps(a, b) is a > b ? a : b: the limit's two tests.
    static TFourSingles Limit(TFourSingles c, float limit) {
        return reinterpret_cast<TFourSingles>(_mm_max_ps(
            _mm_set1_ps(-limit), _mm_min_ps(_mm_set1_ps(limit), reinterpret_cast<__m128>(c))));
    }

    static void StoreFramesTwice(float* out, TFourSingles composite) {
        const __m128 c = reinterpret_cast<__m128>(composite);
        const __m128 frames01 = _mm_unpacklo_ps(c, c);
        const __m128 frames23 = _mm_unpackhi_ps(c, c);
        std::memcpy(out, &frames01, sizeof frames01);
        std::memcpy(out + 4, &frames23, sizeof frames23);
    }

    static void StorePair(float* out, TLanes pair) {
        const __m128 singles = _mm_cvtpd_ps(reinterpret_cast<__m128d>(pair));
        _mm_storel_pi(reinterpret_cast<__m64*>(out), singles);
    }
};

}  // namespace quorvel

#endif
