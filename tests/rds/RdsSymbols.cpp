#include "tests/rds/RdsSymbols.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

#include "tests/rds/RdsDecoder.h"
#include "tests/support/LowPass.h"

namespace quorvel::test {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kBitsPerSample = 1187.5 / kRdsSampleRate;  // 16 pilot periods a bit
constexpr double kPilotPeriodsPerBit = 16.0;

// ---------------------------------------------------------------------------
// The pilot's phase. It is measured over overlapping Hann-windowed blocks of
// 10 ms (190 pilot periods), one every 5 ms, against a nominal 19 kHz; the slow
// deviation from the nominal phase is interpolated between block centres. The
// 57 kHz carrier and the bit clock both follow from it.

constexpr size_t kPhaseHop = 960;
constexpr size_t kPhaseBlock = 2 * kPhaseHop;
constexpr int kPilotTablePeriod = 192;  // 19 periods of 19 kHz

class TPilotPhase {
  public:
    TPilotPhase(const float* x, size_t frames, size_t stride) {
        std::vector<double> window(kPhaseBlock);
        for (size_t i = 0; i < kPhaseBlock; ++i)
            window[i] = 0.5 - 0.5 * std::cos(kTwoPi * (i + 0.5) / kPhaseBlock);
        std::vector<std::complex<double>> rotor(kPilotTablePeriod);
        for (int i = 0; i < kPilotTablePeriod; ++i)
            rotor[i] = std::polar(1.0, -kTwoPi * 19.0 * i / kPilotTablePeriod);

        double previous = 0.0;
        for (size_t start = 0; start + kPhaseBlock <= frames; start += kPhaseHop) {
            std::complex<double> sum = 0.0;
            for (size_t i = 0; i < kPhaseBlock; ++i) {
                const size_t n = start + i;
                sum += window[i] * static_cast<double>(x[n * stride]) *
                       rotor[n % kPilotTablePeriod];
            }
            double phase = std::arg(sum);
            if (!Deviation.empty())
                phase += kTwoPi * std::round((previous - phase) / kTwoPi);
            Deviation.push_back(phase);
            previous = phase;
        }
    }

    // The pilot's phase at sample n less the nominal 2 pi 19000 n / 192000:
    // the pilot is a cos(2 pi 19000 n / 192000 + Deviation(n)).
    double DeviationAt(double n) const {
        if (Deviation.empty())
            return 0.0;
        const double block = (n - static_cast<double>(kPhaseHop)) / kPhaseHop;
        if (block <= 0.0)
            return Deviation.front();
        const size_t i = static_cast<size_t>(block);
        if (i + 1 >= Deviation.size())
            return Deviation.back();
        const double f = block - i;
        return Deviation[i] * (1.0 - f) + Deviation[i + 1] * f;
    }

  private:
    std::vector<double> Deviation;  // at the centre of each block
};

// ---------------------------------------------------------------------------
// The data channel at baseband. The multiplex is multiplied by the nominal
// 57 kHz (19/64 of the sample rate: a table of 64 entries), low-passed and
// decimated to 48 kHz, turned by three times the pilot's deviation (so the
// signal keeps one fixed axis whatever the pilot does), and low-passed again to
// the data channel's ±2.4 kHz, with the stereo band below 53 kHz (4 kHz away
// at baseband) far in the stop band.

constexpr size_t kDecimation = 4;
constexpr size_t kFirstTaps = 49;
constexpr double kFirstCornerHz = 20000.0;
constexpr size_t kSecondTaps = 161;
constexpr double kSecondCornerHz = 3200.0;
// Input sample at the centre of both filters for baseband sample m: 4 m + this.
constexpr size_t kBasebandDelay = (kFirstTaps - 1) / 2 + kDecimation * (kSecondTaps - 1) / 2;

struct TBaseband {
    std::vector<float> Re, Im;
    std::vector<double> BitClock;  // bits since the pilot's phase zero, per sample

    size_t InputSample(size_t m) const { return kDecimation * m + kBasebandDelay; }
};

TBaseband ToBaseband(const float* x, size_t frames, size_t stride, const TPilotPhase& pilot) {
    TBaseband out;
    if (frames < kFirstTaps)
        return out;
    const std::vector<double> first = BlackmanLowPass(kFirstTaps, kFirstCornerHz, kRdsSampleRate);
    const std::vector<double> second =
        BlackmanLowPass(kSecondTaps, kSecondCornerHz, kRdsSampleRate / kDecimation);
    std::array<std::complex<double>, 64> rotor;
    for (int i = 0; i < 64; ++i) rotor[i] = std::polar(1.0, -kTwoPi * 19.0 * i / 64.0);

    const size_t decimated = (frames - kFirstTaps) / kDecimation + 1;
    std::vector<float> re(decimated), im(decimated);
    for (size_t m = 0; m < decimated; ++m) {
        const size_t firstInput = kDecimation * m;
        std::complex<double> sum = 0.0;
        for (size_t j = 0; j < kFirstTaps; ++j) {
            const size_t n = firstInput + j;
            sum += first[j] * static_cast<double>(x[n * stride]) * rotor[n % 64];
        }
        const double centre = static_cast<double>(firstInput + (kFirstTaps - 1) / 2);
        sum *= std::polar(1.0, -3.0 * pilot.DeviationAt(centre));
        re[m] = static_cast<float>(sum.real());
        im[m] = static_cast<float>(sum.imag());
    }
    if (decimated < kSecondTaps)
        return out;
    const size_t count = decimated - kSecondTaps + 1;
    out.Re.resize(count);
    out.Im.resize(count);
    out.BitClock.resize(count);
    for (size_t m = 0; m < count; ++m) {
        double sumRe = 0.0, sumIm = 0.0;
        for (size_t j = 0; j < kSecondTaps; ++j) {
            sumRe += second[j] * re[m + j];
            sumIm += second[j] * im[m + j];
        }
        out.Re[m] = static_cast<float>(sumRe);
        out.Im[m] = static_cast<float>(sumIm);
        const double n = static_cast<double>(out.InputSample(m));
        out.BitClock[m] =
            n * kBitsPerSample + pilot.DeviationAt(n) / (kTwoPi * kPilotPeriodsPerBit);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Symbols. The data channel lies on one axis at baseband (which one depends on
// the carrier's phase, which the differential coding makes irrelevant); each
// window of bits finds that axis and the bit clock's phase afresh, keeping both
// continuous with the window before. A biphase symbol is the sum over its
// first half less the sum over its second half.

constexpr double kWindowBits = 256.0;
constexpr int kTimingSteps = 32;  // phases tried per bit

struct TWindowTuning {
    double Axis = 0.0;    // radians
    double Timing = 0.0;  // bit clock of a bit start, modulo 1
};

double AxisOf(const TBaseband& b, size_t begin, size_t end) {
    std::complex<double> sum = 0.0;
    for (size_t m = begin; m < end; ++m) {
        const std::complex<double> z(b.Re[m], b.Im[m]);
        sum += z * z;
    }
    return 0.5 * std::arg(sum);
}

double Project(const TBaseband& b, size_t m, double cosAxis, double sinAxis) {
    return b.Re[m] * cosAxis + b.Im[m] * sinAxis;
}

double TimingOf(const TBaseband& b, size_t begin, size_t end, double axis) {
    const double c = std::cos(axis), s = std::sin(axis);
    double bestEnergy = -1.0, best = 0.0;
    for (int step = 0; step < kTimingSteps; ++step) {
        const double offset = static_cast<double>(step) / kTimingSteps;
        double energy = 0.0, symbol = 0.0;
        double bit = std::floor(b.BitClock[begin] - offset);
        for (size_t m = begin; m < end; ++m) {
            const double position = b.BitClock[m] - offset;
            const double whole = std::floor(position);
            if (whole != bit) {
                energy += symbol * symbol;
                symbol = 0.0;
                bit = whole;
            }
            const double value = Project(b, m, c, s);
            symbol += position - whole < 0.5 ? value : -value;
        }
        energy += symbol * symbol;
        if (energy > bestEnergy) {
            bestEnergy = energy;
            best = offset;
        }
    }
    return best;
}

// The bits whose starts fall in [clockBegin, clockEnd) of the bit clock.
void AppendSymbols(const TBaseband& b, double clockBegin, double clockEnd,
                   const TWindowTuning& tuning, std::vector<TRdsSymbol>& symbols) {
    const double c = std::cos(tuning.Axis), s = std::sin(tuning.Axis);
    const double firstClock = b.BitClock.front(), lastClock = b.BitClock.back();
    double bit = std::ceil(clockBegin - tuning.Timing);
    // The first sample at or after the bit's start; the clock only grows.
    auto firstAtOrAfter = [&](double clock) {
        return static_cast<size_t>(
            std::lower_bound(b.BitClock.begin(), b.BitClock.end(), clock) - b.BitClock.begin());
    };
    for (; bit + tuning.Timing < clockEnd; bit += 1.0) {
        const double start = bit + tuning.Timing;
        if (start < firstClock || start + 1.0 > lastClock)
            continue;  // only whole bits
        double symbol = 0.0;
        const size_t first = firstAtOrAfter(start);
        size_t m = first;
        for (; m < b.BitClock.size() && b.BitClock[m] < start + 1.0; ++m) {
            const double value = Project(b, m, c, s);
            symbol += b.BitClock[m] - start < 0.5 ? value : -value;
        }
        symbols.push_back({symbol, b.InputSample(first)});
    }
}

// The data channel's axis over the windows, modulo pi: a mean of the doubled
// angles, so that pi and 0 count as the same.
class TAxisMean {
  public:
    void Add(double axis) { Sum += std::polar(1.0, 2.0 * axis); }
    double Degrees() const { return 0.5 * std::arg(Sum) * 180.0 / std::numbers::pi; }

  private:
    std::complex<double> Sum = 0.0;
};

std::vector<TRdsSymbol> Symbols(const TBaseband& b, TAxisMean& axes) {
    std::vector<TRdsSymbol> symbols;
    if (b.BitClock.size() < 2)
        return symbols;
    const double clockBegin = b.BitClock.front();
    const double clockEnd = b.BitClock.back();
    TWindowTuning tuning;
    bool tuned = false;
    size_t m = 0;
    for (double windowBegin = clockBegin; windowBegin < clockEnd; windowBegin += kWindowBits) {
        const double windowEnd = std::min(windowBegin + kWindowBits, clockEnd + 1.0);
        const size_t begin = m;
        while (m < b.BitClock.size() && b.BitClock[m] < windowEnd) ++m;
        // A short last window keeps the tuning of the one before.
        if (!tuned || windowEnd - windowBegin >= kWindowBits / 4) {
            double axis = AxisOf(b, begin, m);
            double timing = TimingOf(b, begin, m, axis);
            if (tuned) {
                // Same axis modulo pi, same timing modulo one bit: take the
                // nearest to the window before, so no bit is lost or doubled.
                axis += std::numbers::pi * std::round((tuning.Axis - axis) / std::numbers::pi);
                timing += std::round(tuning.Timing - timing);
            }
            tuning = {axis, timing};
            tuned = true;
            axes.Add(axis);
        }
        AppendSymbols(b, windowBegin, windowEnd, tuning, symbols);
    }
    return symbols;
}

}  // namespace

TRdsSymbols ReadRdsSymbols(const float* samples, size_t frames, size_t stride) {
    const TPilotPhase pilot(samples, frames, stride);
    const TBaseband baseband = ToBaseband(samples, frames, stride, pilot);
    TAxisMean axes;
    TRdsSymbols result;
    result.Symbols = Symbols(baseband, axes);
    result.CarrierPhaseDegrees = axes.Degrees();
    return result;
}

}  // namespace quorvel::test
