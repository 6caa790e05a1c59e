#include "tests/tools/MpxDecoder.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "tests/support/LowPass.h"

namespace quorvel::test {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kAudioCornerHz = 15000.0;
constexpr int kLowPassTaps = 255;  // odd: a whole-sample delay of (taps - 1) / 2
// Pilot phase is measured over blocks of 10 ms: a whole number of periods of
// the pilot, the subcarrier and any audio tone on a 100 Hz grid, so those
// components do not disturb the measurement.
constexpr double kPhaseBlockSeconds = 0.01;

// Correlation with e^{-j w n} over x[0, count), n counted from `start`, weighted
// by `window` when given; returns the tone's complex amplitude (peak magnitude,
// phase of a cosine).
std::complex<double> Correlate(const float* x, size_t count, double rate, double hz, size_t start,
                               const std::vector<double>* window) {
    const std::complex<double> turn = std::polar(1.0, -kTwoPi * hz / rate);
    std::complex<double> phasor = std::polar(1.0, -kTwoPi * hz * start / rate);
    std::complex<double> sum = 0.0;
    double weight = 0.0;
    for (size_t n = 0; n < count; ++n) {
        const double w = window != nullptr ? (*window)[n] : 1.0;
        sum += w * static_cast<double>(x[n]) * phasor;
        weight += w;
        phasor *= turn;
        if ((n & 1023) == 1023)
            phasor /= std::abs(phasor);  // keep the recurrence on the circle
    }
    return 2.0 * sum / weight;
}

std::vector<double> HannWindow(size_t count) {
    std::vector<double> w(count);
    for (size_t n = 0; n < count; ++n) w[n] = 0.5 - 0.5 * std::cos(kTwoPi * (n + 0.5) / count);
    return w;
}

double HannAmplitude(const std::vector<float>& x, const std::vector<double>& window, double rate,
                     double hz) {
    return std::abs(Correlate(x.data(), x.size(), rate, hz, 0, &window));
}

// Blackman low-pass, unity gain at DC.
std::vector<double> LowPassKernel(double rate) {
    return BlackmanLowPass(kLowPassTaps, kAudioCornerHz, rate);
}

// Zero-phase in effect: output n is centred on input n (edges see zeros).
std::vector<double> LowPass(const std::vector<double>& x, const std::vector<double>& h) {
    const long mid = static_cast<long>(h.size() / 2);
    const long size = static_cast<long>(x.size());
    std::vector<double> y(x.size(), 0.0);
    for (long n = 0; n < size; ++n) {
        // Taps i that reach inside x: 0 <= n + mid - i < size.
        const long first = std::max(0L, n + mid - size + 1);
        const long last = std::min(static_cast<long>(h.size()), n + mid + 1);
        double sum = 0.0;
        for (long i = first; i < last; ++i) sum += h[i] * x[n + mid - i];
        y[n] = sum;
    }
    return y;
}

// The 38 kHz carrier, sin(2 phi(n)) with phi the pilot's phase as a sine.
std::vector<double> RegenerateCarrier(const std::vector<float>& mpx, double rate, double pilotHz) {
    std::vector<double> carrier(mpx.size());
    const size_t block = static_cast<size_t>(std::lround(rate * kPhaseBlockSeconds));
    for (size_t start = 0; start < mpx.size(); start += block) {
        const size_t count = std::min(block, mpx.size() - start);
        // A cos(wn + theta) = A sin(wn + theta + pi/2): the sine phase is theta + pi/2.
        const double theta =
            std::arg(Correlate(mpx.data() + start, count, rate, pilotHz, start, nullptr));
        for (size_t n = start; n < start + count; ++n) {
            const double phi = kTwoPi * pilotHz * n / rate + theta + std::numbers::pi / 2;
            carrier[n] = std::sin(2.0 * phi);
        }
    }
    return carrier;
}

}  // namespace

PilotEstimate LocatePilot(const std::vector<float>& mpx, double rate) {
    // Coarse search on a short stretch, then a finer one around the best step
    // over the whole signal, then a parabola through the three best values.
    const std::vector<float> stretch(mpx.begin(),
                                     mpx.begin() + std::min<size_t>(mpx.size(), 19200));
    const std::vector<double> shortWindow = HannWindow(stretch.size());
    double coarse = 17000.0, coarseAmplitude = 0.0;
    for (double hz = 17000.0; hz <= 21000.0; hz += 20.0) {
        const double a = HannAmplitude(stretch, shortWindow, rate, hz);
        if (a > coarseAmplitude)
            coarseAmplitude = a, coarse = hz;
    }
    const std::vector<double> window = HannWindow(mpx.size());
    auto amplitude = [&](double hz) { return HannAmplitude(mpx, window, rate, hz); };
    const double step = 1.0;
    double best = coarse, bestAmplitude = 0.0;
    for (double hz = coarse - 20.0; hz <= coarse + 20.0; hz += step) {
        const double a = amplitude(hz);
        if (a > bestAmplitude)
            bestAmplitude = a, best = hz;
    }
    const double below = amplitude(best - step), above = amplitude(best + step);
    const double curvature = below - 2.0 * bestAmplitude + above;
    const double offset = curvature < 0.0 ? 0.5 * (below - above) / curvature : 0.0;
    const double hz = best + offset * step;
    return {hz, amplitude(hz)};
}

DecodedStereo DecodeMpx(const std::vector<float>& mpx, double rate) {
    DecodedStereo out;
    out.Pilot = LocatePilot(mpx, rate);
    const std::vector<double> carrier = RegenerateCarrier(mpx, rate, out.Pilot.FrequencyHz);

    // sum = a(L+R); a(L-R) sin^2 = a(L-R)(1 - cos 4phi)/2, so twice the product's
    // low band is a(L-R).
    std::vector<double> sum(mpx.size()), difference(mpx.size());
    for (size_t n = 0; n < mpx.size(); ++n) {
        sum[n] = mpx[n];
        difference[n] = 2.0 * mpx[n] * carrier[n];
    }
    const std::vector<double> h = LowPassKernel(rate);
    sum = LowPass(sum, h);
    difference = LowPass(difference, h);

    out.Left.resize(mpx.size());
    out.Right.resize(mpx.size());
    for (size_t n = 0; n < mpx.size(); ++n) {
        out.Left[n] = (sum[n] + difference[n]) / 2.0;
        out.Right[n] = (sum[n] - difference[n]) / 2.0;
    }
    return out;
}

double ToneAmplitude(const std::vector<double>& signal, double rate, double hz, size_t begin,
                     size_t count) {
    const std::vector<float> part(signal.begin() + begin, signal.begin() + begin + count);
    return HannAmplitude(part, HannWindow(count), rate, hz);
}

}  // namespace quorvel::test
