#include "signal/ProtectionFilterDesign.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>

namespace quorvel {

namespace {

using TComplex = std::complex<double>;
constexpr double kPi = std::numbers::pi;
constexpr TComplex kJ{0.0, 1.0};

// The descending Landen moduli of k: k_{n+1} = (k_n / (1 + sqrt(1 - k_n^2)))^2,
// until they no longer count in double precision. Every elliptic function
// below runs through them.
std::vector<double> LandenModuli(double k) {
    std::vector<double> moduli;
    while (k > 1e-17 && moduli.size() < 32) {
        k = std::pow(k / (1.0 + std::sqrt(1.0 - k * k)), 2.0);
        moduli.push_back(k);
    }
    return moduli;
}

// The complete elliptic integral K(k).
double CompleteIntegral(double k) {
    double product = kPi / 2.0;
    for (double v : LandenModuli(k)) product *= 1.0 + v;
    return product;
}

// K'(k) = K(sqrt(1 - k^2)).
double ComplementaryIntegral(double k) {
    return CompleteIntegral(std::sqrt(1.0 - k * k));
}

// cd(u K, k) and sn(u K, k) with u in units of the quarter period K, for
// complex u: the ascending transformation from the circular functions.
TComplex Ascend(TComplex w, const std::vector<double>& moduli) {
    for (auto v = moduli.rbegin(); v != moduli.rend(); ++v) w = (1.0 + *v) * w / (1.0 + *v * w * w);
    return w;
}
TComplex Cd(TComplex u, double k) {
    return Ascend(std::cos(u * (kPi / 2.0)), LandenModuli(k));
}
TComplex Sn(TComplex u, double k) {
    return Ascend(std::sin(u * (kPi / 2.0)), LandenModuli(k));
}

// The inverse of Sn: the u (in units of K) with sn(u K, k) = w.
TComplex InverseSn(TComplex w, double k) {
    const std::vector<double> moduli = LandenModuli(k);
    double previous = k;
    for (double v : moduli) {
        w = w / (1.0 + std::sqrt(1.0 - w * w * previous * previous)) * (2.0 / (1.0 + v));
        previous = v;
    }
    return 1.0 - std::acos(w) * (2.0 / kPi);
}

// The modulus k that an order-n filter reaches for the ripple ratio k1 (the
// degree equation), so the order rounded up still meets both ripples exactly.
double SolveDegree(int order, double k1) {
    const double k1c = std::sqrt(1.0 - k1 * k1);
    double product = std::pow(k1c, order);
    for (int i = 1; i <= order / 2; ++i)
        product *= std::pow(Sn(double(2 * i - 1) / order, k1c).real(), 4.0);
    return std::sqrt(1.0 - product * product);
}

// A root s of the prototype (passband edge at 1 rad/s) taken to z by the
// bilinear transform whose pre-warping puts that edge at the passband edge.
TComplex ToDigital(TComplex s, double warp) {
    return (1.0 + s * warp) / (1.0 - s * warp);
}

// A section from a pole pair and a zero pair, unit gain at DC.
TBiquad PairSection(TComplex pole, TComplex zero) {
    TBiquad q;
    q.A1 = -2.0 * pole.real();
    q.A2 = std::norm(pole);
    const double n1 = -2.0 * zero.real(), n2 = std::norm(zero);
    const double dc = (1.0 + q.A1 + q.A2) / (1.0 + n1 + n2);
    q.B0 = dc;
    q.B1 = dc * n1;
    q.B2 = dc * n2;
    return q;
}

// A first-order section: a real pole with its zero at the Nyquist frequency.
TBiquad RealSection(double pole) {
    TBiquad q;
    q.A1 = -pole;
    q.B0 = q.B1 = (1.0 - pole) / 2.0;
    return q;
}

}  // namespace

std::vector<TBiquad> DesignEllipticLowPass(const TEllipticFigures& figures) {
    const double warp = std::tan(kPi * figures.PassbandEdge / figures.SampleRate);
    const double stopWarp = std::tan(kPi * figures.StopbandEdge / figures.SampleRate);
    const double passRipple = std::sqrt(std::pow(10.0, figures.PassbandRippleDb / 10.0) - 1.0);
    // The passband is centred on 0 dB at the end, which lifts the stopband by
    // half the ripple too: the prototype is asked for that much more, and for
    // a millionth of a decibel beyond, which the elliptic functions' rounding
    // would otherwise eat (the stopband then met to 1e-7 dB, not quite).
    const double stopDb = figures.StopbandDb + figures.PassbandRippleDb / 2.0 + 1e-6;
    const double stopRipple = std::sqrt(std::pow(10.0, stopDb / 10.0) - 1.0);
    const double selectivity = warp / stopWarp;
    const double k1 = passRipple / stopRipple;

    const int order = static_cast<int>(std::ceil(
        CompleteIntegral(selectivity) * ComplementaryIntegral(k1) /
        (ComplementaryIntegral(selectivity) * CompleteIntegral(k1)) - 1e-9));
    const double k = SolveDegree(order, k1);

    // The prototype's poles and zeros, from the points u_i = (2i - 1) / order.
    const double v0 = (-kJ * InverseSn(kJ / passRipple, k1)).real() / order;
    std::vector<TBiquad> sections;
    if (order % 2 == 1) {
        const TComplex pole = kJ * Sn(kJ * v0, k);
        sections.push_back(RealSection(ToDigital(pole, warp).real()));
    }
    // From the lowest Q (the largest u) to the highest; each pole pair goes
    // with the zero pair nearest it.
    for (int i = order / 2; i >= 1; --i) {
        const double u = double(2 * i - 1) / order;
        const TComplex zero = kJ / (k * Cd(u, k).real());
        const TComplex pole = kJ * Cd(u - kJ * v0, k);
        sections.push_back(PairSection(ToDigital(pole, warp), ToDigital(zero, warp)));
    }

    // Unit gain at DC so far: the prototype has its DC at the top of the
    // ripple for an odd order and at the bottom for an even one. Half the
    // ripple moves it to lie evenly around 0 dB.
    const double halfRipple = std::pow(10.0, figures.PassbandRippleDb / 40.0);
    const double gain = order % 2 == 1 ? halfRipple : 1.0 / halfRipple;
    TBiquad& last = sections.back();
    last.B0 *= gain;
    last.B1 *= gain;
    last.B2 *= gain;
    return sections;
}

double CascadeGainDb(const std::vector<TBiquad>& sections, double frequency, double sampleRate) {
    const TComplex z1 = std::exp(-kJ * (2.0 * kPi * frequency / sampleRate));
    TComplex h = 1.0;
    for (const TBiquad& q : sections)
        h *= (q.B0 + q.B1 * z1 + q.B2 * z1 * z1) / (1.0 + q.A1 * z1 + q.A2 * z1 * z1);
    return 20.0 * std::log10(std::abs(h));
}

TEllipticFigures ProtectionFilterFigures() {
    return {192000.0, 15000.0, 16500.0, 0.2, 70.0};
}

namespace {

std::array<TBiquad, kProtectionSections> DesignProtectionFilter() {
    const std::vector<TBiquad> designed = DesignEllipticLowPass(ProtectionFilterFigures());
    if (designed.size() != kProtectionSections)
        throw std::logic_error("the protection filter's order is not the one the stage runs");
    std::array<TBiquad, kProtectionSections> sections;
    for (int i = 0; i < kProtectionSections; ++i) sections[i] = designed[i];
    return sections;
}

// Designed while the program starts, never on the encoder's thread.
const std::array<TBiquad, kProtectionSections> kProtectionFilter = DesignProtectionFilter();

TProtectionCascade ScaleCascade(const std::array<TBiquad, kProtectionSections>& sections) {
    TProtectionCascade cascade;
    for (int i = 0; i < kProtectionSections; ++i) {
        const TBiquad& q = sections[i];
        TScaledSection& scaled = cascade.Sections[i];
        scaled.C1 = (q.B1 - q.A1 * q.B0) / q.B0;
        scaled.C2 = (q.B2 - q.A2 * q.B0) / q.B0;
        scaled.A1 = q.A1;
        scaled.A2 = q.A2;
        cascade.Gain *= q.B0;
    }
    return cascade;
}

const TProtectionCascade kProtectionCascade = ScaleCascade(kProtectionFilter);

TSectionLanes<TFourDoubles> PairLanes(const TScaledSection& a, const TScaledSection& b) {
    return {TFourDoubles{a.C1, a.C1, b.C1, b.C1}, TFourDoubles{a.C2, a.C2, b.C2, b.C2},
            TFourDoubles{a.A1, a.A1, b.A1, b.A1}, TFourDoubles{a.A2, a.A2, b.A2, b.A2}};
}

TSectionLanes<TTwoLanes> TwoLanePairs(const TScaledSection& a, const TScaledSection& b) {
    auto both = [](double x, double y) { return TTwoLanes{Lanes(x), Lanes(y)}; };
    return {both(a.C1, b.C1), both(a.C2, b.C2), both(a.A1, b.A1), both(a.A2, b.A2)};
}

TProtectionLanes LayOutLanes(const TProtectionCascade& cascade) {
    const auto& q = cascade.Sections;
    return {PairLanes(q[0], q[1]),
            PairLanes(q[2], q[3]),
            {Lanes(q[4].C1), Lanes(q[4].C2), Lanes(q[4].A1), Lanes(q[4].A2)},
            Lanes(cascade.Gain),
            TwoLanePairs(q[0], q[1]),
            TwoLanePairs(q[2], q[3])};
}

const TProtectionLanes kProtectionLanes = LayOutLanes(kProtectionCascade);

}  // namespace

const std::array<TBiquad, kProtectionSections>& ProtectionFilterSections() {
    return kProtectionFilter;
}

const TProtectionCascade& ProtectionFilterCascade() {
    return kProtectionCascade;
}

const TProtectionLanes& ProtectionFilterLanes() {
    return kProtectionLanes;
}

}  // namespace quorvel
