#pragma once
// The design of the protection filter: an elliptic (Cauer) low-pass for the
// 192 kHz chain, computed from its four figures when the program starts, as a
// cascade of second-order sections.
//
// Why elliptic: the audio must be flat to 15 kHz and gone by 16.6 kHz, where
// the difference signal's upper sideband enters the RDS band (38 + 16.6 =
// 54.6 kHz), and far below the pilot from 18.5 kHz on. No other recursive
// filter is that steep for its order; a linear-phase FIR as steep needs some
// 500 taps per channel.
//
// The method is the classic one: the analogue prototype from Jacobi's
// elliptic functions, evaluated through Landen's transformation (descending
// moduli), then the bilinear transform with the passband edge pre-warped.

#include <array>
#include <vector>

#include "signal/StereoLanes.h"

namespace quorvel {

// One second-order section, normalised so that a0 = 1:
// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
// A first-order section has b2 = a2 = 0.
struct TBiquad {
    double B0 = 1.0, B1 = 0.0, B2 = 0.0;
    double A1 = 0.0, A2 = 0.0;
};

struct TEllipticFigures {
    double SampleRate;     // Hz
    double PassbandEdge;   // Hz: the ripple band ends here
    double StopbandEdge;   // Hz: at least StopbandDb down from here on
    double PassbandRippleDb;  // peak to peak
    double StopbandDb;     // attenuation, positive
};

// The sections of the lowest-order elliptic low-pass that meets `figures`,
// ordered from the lowest pole Q to the highest (so the early sections never
// boost what the later ones must then hold down). The gain is set so the
// passband ripple lies evenly around 0 dB; every section but the last has unit
// gain at DC.
std::vector<TBiquad> DesignEllipticLowPass(const TEllipticFigures& figures);

// The cascade's gain in dB at `frequency`, for tests and the design's checks.
double CascadeGainDb(const std::vector<TBiquad>& sections, double frequency, double sampleRate);

// The filter the protection stage runs: the figures below, designed once.
//   passband 0 .. 15 kHz within 0.2 dB peak to peak,
//   stopband from 16.5 kHz on at least 70 dB down.
// What the stage must reach is audio near the pilot 60 dB below the pilot and
// audio in the RDS band 40 dB below RDS under full-scale white noise, for
// which some 41 and 35 dB of stopband suffice; 70 dB keeps a wide margin and
// needs one section fewer than 80 dB would, a sixth of the stage's work.
TEllipticFigures ProtectionFilterFigures();
constexpr int kProtectionSections = 5;  // enough for the figures above (checked when designed)
const std::array<TBiquad, kProtectionSections>& ProtectionFilterSections();

// The same sections as the stage runs them (TProtectionFilter::Process): each
// fed back from its first partial sum (C1 = B1 - A1 B0, C2 = B2 - A2 B0) and
// scaled by the product of the B0 up to it (C1 and C2 divided by its own B0),
// with that product of all five as the gain at the end.
struct TScaledSection {
    double C1 = 0.0, C2 = 0.0, A1 = 0.0, A2 = 0.0;
};
struct TProtectionCascade {
    std::array<TScaledSection, kProtectionSections> Sections;
    double Gain = 1.0;
};
const TProtectionCascade& ProtectionFilterCascade();

// The same cascade laid out for the stage's vectors (see TProtectionFilter):
// sections 0 and 1 side by side in the lanes of Front (left and right of
// section 0, then of section 1), sections 2 and 3 in Middle, section 4 alone.
template <class TVector>
struct TSectionLanes {
    TVector C1, C2, A1, A2;
};
struct TProtectionLanes {
    TSectionLanes<TFourDoubles> Front, Middle;
    TSectionLanes<TLanes> Last;
    TLanes Gain;
    // Front and Middle again as pairs of two lanes (TTwoLanes), for the
    // processors whose vectors hold two doubles.
    TSectionLanes<TTwoLanes> FrontPairs, MiddlePairs;
};
// Front and Middle in the form the stage runs them in (chosen by the type of
// the second argument).
inline const TSectionLanes<TFourDoubles>& FrontLanes(const TProtectionLanes& l, const TFourDoubles&) {
    return l.Front;
}
inline const TSectionLanes<TFourDoubles>& MiddleLanes(const TProtectionLanes& l, const TFourDoubles&) {
    return l.Middle;
}
inline const TSectionLanes<TTwoLanes>& FrontLanes(const TProtectionLanes& l, const TTwoLanes&) {
    return l.FrontPairs;
}
inline const TSectionLanes<TTwoLanes>& MiddleLanes(const TProtectionLanes& l, const TTwoLanes&) {
    return l.MiddlePairs;
}
static_assert(kProtectionSections == 5, "the lanes hold five sections");
const TProtectionLanes& ProtectionFilterLanes();


}  // namespace quorvel
