#include "tests/rds/RdsDecoder.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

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
    double Deviation_at(double n) const {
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

std::vector<double> BlackmanLowPass(size_t taps, double cornerHz, double rate) {
    std::vector<double> h(taps);
    const double fc = cornerHz / rate;
    const double mid = (taps - 1) / 2.0;
    double sum = 0.0;
    for (size_t i = 0; i < taps; ++i) {
        const double k = i - mid;
        const double sinc = k == 0 ? 2.0 * fc : std::sin(kTwoPi * fc * k) / (std::numbers::pi * k);
        const double t = static_cast<double>(i) / (taps - 1);
        const double w = 0.42 - 0.5 * std::cos(kTwoPi * t) + 0.08 * std::cos(2 * kTwoPi * t);
        h[i] = sinc * w;
        sum += h[i];
    }
    for (double& v : h) v /= sum;
    return h;
}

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
        sum *= std::polar(1.0, -3.0 * pilot.Deviation_at(centre));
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
            n * kBitsPerSample + pilot.Deviation_at(n) / (kTwoPi * kPilotPeriodsPerBit);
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

struct TSymbol {
    double Value;   // first half less second half
    size_t Sample;  // input sample where the bit starts
};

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
                   const TWindowTuning& tuning, std::vector<TSymbol>& symbols) {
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

std::vector<TSymbol> Symbols(const TBaseband& b, TAxisMean& axes) {
    std::vector<TSymbol> symbols;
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

// ---------------------------------------------------------------------------
// Blocks and groups.

constexpr uint32_t kGenerator = 0x5B9;  // x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1
constexpr uint32_t kBlockMask = (1u << 26) - 1;
constexpr int kBadBlocksToLoseSync = 6;  // in a row

// The remainder of a 26-bit word by the generator: for a block without error,
// the offset word of its position.
uint16_t Syndrome(uint32_t word) {
    for (int bit = 25; bit >= 10; --bit) {
        if (word & (1u << bit))
            word ^= kGenerator << (bit - 10);
    }
    return static_cast<uint16_t>(word & 0x3FF);
}

// The position an offset word stands for (C' as C), or -1.
int PositionOfOffset(uint16_t offset, bool& cPrime) {
    cPrime = offset == kRdsOffsetCPrime;
    switch (offset) {
        case kRdsOffsetA: return rbA;
        case kRdsOffsetB: return rbB;
        case kRdsOffsetC:
        case kRdsOffsetCPrime: return rbC;
        case kRdsOffsetD: return rbD;
        default: return -1;
    }
}

// Reads the fields from each whole group, as a radio would.
class TFieldReader {
  public:
    explicit TFieldReader(TRdsDecoded& result) : Result(result) {}

    void Read(const TRdsGroup& g) {
        Result.Pi = g.Blocks[rbA];
        const uint16_t b = g.Blocks[rbB];
        Result.Tp = (b >> 10) & 1;
        Result.Pty = static_cast<uint8_t>((b >> 5) & 31);
        if (g.Type == 0)
            ReadBasics(g);
        else if (g.Type == 2)
            ReadRadioText(g);
        else if (g.Type == 4 && !g.VersionB)
            ReadClock(g);
    }

  private:
    void ReadBasics(const TRdsGroup& g) {
        const uint16_t b = g.Blocks[rbB], d = g.Blocks[rbD];
        Result.Ta = (b >> 4) & 1;
        Result.MusicSpeech = (b >> 3) & 1;
        const int address = b & 3;
        // Segment address 0 carries d3, address 3 carries d0.
        Result.DecoderInformation[3 - address] = ((b >> 2) & 1) != 0;
        const uint8_t first = static_cast<uint8_t>(d >> 8), second = static_cast<uint8_t>(d);
        uint8_t& slotFirst = Result.Ps[2 * address];
        uint8_t& slotSecond = Result.Ps[2 * address + 1];
        // A segment that differs starts a new name: the other segments must come again.
        if ((PsSegments & (1u << address)) && (slotFirst != first || slotSecond != second))
            PsSegments = 0;
        slotFirst = first;
        slotSecond = second;
        PsSegments |= 1u << address;
        if (PsSegments == 0xF) {
            const std::string name = Result.PsText();
            if (Result.ServiceNames.empty() || Result.ServiceNames.back().Bytes != name)
                Result.ServiceNames.push_back({name, false, g.StartSample});
        }
    }

    void ReadRadioText(const TRdsGroup& g) {
        const uint16_t b = g.Blocks[rbB];
        const bool ab = (b >> 4) & 1;
        const int address = b & 15;
        if (!RtStarted || ab != RtFlag) {
            RtBuffer.fill(' ');
            RtSegments = 0;
            RtFlag = ab;
            RtStarted = true;
            RtReported = false;
        }
        const int width = g.VersionB ? 2 : 4;
        uint8_t chars[4];
        int count = 0;
        if (!g.VersionB) {
            chars[count++] = static_cast<uint8_t>(g.Blocks[rbC] >> 8);
            chars[count++] = static_cast<uint8_t>(g.Blocks[rbC]);
        }
        chars[count++] = static_cast<uint8_t>(g.Blocks[rbD] >> 8);
        chars[count++] = static_cast<uint8_t>(g.Blocks[rbD]);
        bool changed = false;
        for (int i = 0; i < width; ++i) changed |= RtBuffer[width * address + i] != chars[i];
        // A segment that changes without a new A/B flag still starts the text afresh.
        if ((RtSegments & (1u << address)) && changed) {
            RtSegments = 0;
            RtReported = false;
        }
        for (int i = 0; i < width; ++i) RtBuffer[width * address + i] = static_cast<char>(chars[i]);
        RtSegments |= 1u << address;
        RtWidth = width;
        CheckRadioTextComplete(g.StartSample);
    }

    void CheckRadioTextComplete(size_t sample) {
        const int segments = 64 / RtWidth > 16 ? 16 : 64 / RtWidth;
        const int length = RtWidth * segments;
        int needed = segments;  // segments up to the one holding the end mark
        for (int s = 0; s < segments; ++s) {
            if (!(RtSegments & (1u << s)))
                continue;
            bool hasEnd = false;
            for (int i = 0; i < RtWidth; ++i) hasEnd |= RtBuffer[RtWidth * s + i] == '\r';
            if (hasEnd) {
                needed = s + 1;
                break;
            }
        }
        for (int s = 0; s < needed; ++s) {
            if (!(RtSegments & (1u << s)))
                return;
        }
        std::string text(RtBuffer.begin(), RtBuffer.begin() + length);
        const size_t end = text.find('\r');
        if (end != std::string::npos)
            text.resize(end);
        Result.Rt = text;
        Result.RtAbFlag = RtFlag;
        if (!RtReported) {
            Result.RadioTexts.push_back({text, RtFlag, sample});
            RtReported = true;
        }
    }

    void ReadClock(const TRdsGroup& g) {
        const uint16_t b = g.Blocks[rbB], c = g.Blocks[rbC], d = g.Blocks[rbD];
        TRdsClockTime t;
        t.Mjd = (static_cast<uint32_t>(b & 3) << 15) | (c >> 1);
        t.Hour = ((c & 1) << 4) | (d >> 12);
        t.Minute = (d >> 6) & 0x3F;
        const int halfHours = d & 0x1F;
        t.OffsetHalfHours = (d & 0x20) ? -halfHours : halfHours;
        t.Sample = g.StartSample;
        Result.Clocks.push_back(t);
    }

    TRdsDecoded& Result;
    unsigned PsSegments = 0;
    std::array<char, 64> RtBuffer{};
    unsigned RtSegments = 0;
    int RtWidth = 4;
    bool RtFlag = false, RtStarted = false, RtReported = false;
};

// Collects the four blocks of each group in order; a group with a bad or
// missing block is dropped.
class TGroupAssembler {
  public:
    explicit TGroupAssembler(TRdsDecoded& result) : Result(result), Fields(result) {}

    void Block(int position, uint16_t information, bool good, size_t startSample) {
        if (position == rbA) {
            Current = {};
            Current.StartSample = startSample;
            Next = rbA;
        }
        if (position != Next) {
            Next = -1;
            return;
        }
        if (!good) {
            Next = -1;
            return;
        }
        Current.Blocks[position] = information;
        Next = position + 1;
        if (position == rbD) {
            Current.Type = static_cast<uint8_t>(Current.Blocks[rbB] >> 12);
            Current.VersionB = (Current.Blocks[rbB] >> 11) & 1;
            Result.Groups.push_back(Current);
            Fields.Read(Current);
            Next = -1;
        }
    }

  private:
    TRdsDecoded& Result;
    TFieldReader Fields;
    TRdsGroup Current;
    int Next = -1;
};

// Finds the block boundaries by the offset words (two blocks in sequence, 26
// bits apart), then checks every block at its expected place.
//
// A bit whose symbol or whose predecessor's was too weak to read (before the
// data channel began) is doubtful: differential decoding had no reference for
// it. When step is found, the blocks just before are read back from a short
// history, one doubtful bit taken the other way if that makes the block
// check; so a group sent from the very first bit is not lost.
class TBlockSynchroniser {
  public:
    explicit TBlockSynchroniser(TRdsDecoded& result) : Result(result), Groups(result) {}

    void Bit(bool bit, bool doubtful, size_t sample) {
        Register = ((Register << 1) | (bit ? 1u : 0u)) & kBlockMask;
        History[BitCount % kHistoryBits] = {bit, doubtful, sample};
        ++BitCount;
        if (BitCount < 26)
            return;
        const size_t blockStart = History[(BitCount - 26) % kHistoryBits].Sample;
        bool cPrime = false;
        const int position = PositionOfOffset(Syndrome(Register), cPrime);
        const uint16_t information = static_cast<uint16_t>(Register >> 10);
        if (!InSync) {
            Search(position, information, blockStart);
            return;
        }
        if (BitCount - LastBlockEnd < 26)
            return;
        LastBlockEnd = BitCount;
        ExpectedPosition = (ExpectedPosition + 1) % 4;
        const bool good = position == ExpectedPosition;
        Groups.Block(ExpectedPosition, information, good, blockStart);
        if (good) {
            ++Result.GoodBlocks;
            BadInARow = 0;
        } else {
            ++Result.BadBlocks;
            if (++BadInARow >= kBadBlocksToLoseSync) {
                InSync = false;
                Candidates.clear();
            }
        }
    }

  private:
    static constexpr size_t kHistoryBits = 256;  // the three blocks before a pair, and more

    struct TBitRecord {
        bool Value = false, Doubtful = false;
        size_t Sample = 0;
    };

    struct TCandidate {
        size_t End;  // BitCount at its last bit
        int Position;
        uint16_t Information;
        size_t Start;
    };

    struct TRecovered {
        int Position;
        uint16_t Information;
        size_t Start;
    };

    // The block of 26 bits ending before bit `end`, checked against
    // `position`; at most one doubtful bit is taken the other way.
    bool ReadBack(size_t end, int position, TRecovered& block) const {
        if (end < 26 || BitCount - (end - 26) > kHistoryBits)
            return false;
        uint32_t word = 0;
        int doubtful = -1, doubtfulCount = 0;
        for (size_t i = end - 26; i < end; ++i) {
            const TBitRecord& r = History[i % kHistoryBits];
            word = (word << 1) | (r.Value ? 1u : 0u);
            if (r.Doubtful) {
                doubtful = static_cast<int>(end - 1 - i);
                ++doubtfulCount;
            }
        }
        auto fits = [&](uint32_t w) {
            bool cPrime = false;
            return PositionOfOffset(Syndrome(w), cPrime) == position;
        };
        if (!fits(word)) {
            if (doubtfulCount != 1 || !fits(word ^ (1u << doubtful)))
                return false;
            word ^= 1u << doubtful;
        }
        block = {position, static_cast<uint16_t>(word >> 10),
                 History[(end - 26) % kHistoryBits].Sample};
        return true;
    }

    // The blocks of the same group before the first block of a pair in step.
    std::vector<TRecovered> BlocksBefore(const TCandidate& first) const {
        std::vector<TRecovered> blocks;
        size_t end = first.End - 26;
        for (int position = first.Position - 1; position >= rbA; --position, end -= 26) {
            TRecovered block;
            if (!ReadBack(end, position, block))
                break;
            blocks.insert(blocks.begin(), block);
        }
        return blocks;
    }

    void Search(int position, uint16_t information, size_t blockStart) {
        if (position < 0)
            return;
        for (const TCandidate& c : Candidates) {
            if (c.End + 26 == BitCount && (c.Position + 1) % 4 == position) {
                InSync = true;
                const std::vector<TRecovered> before = BlocksBefore(c);
                if (!Result.Synchronised) {
                    Result.Synchronised = true;
                    Result.SyncSample = before.empty() ? c.Start : before.front().Start;
                }
                for (const TRecovered& b : before)
                    Groups.Block(b.Position, b.Information, true, b.Start);
                Groups.Block(c.Position, c.Information, true, c.Start);
                Groups.Block(position, information, true, blockStart);
                Result.GoodBlocks += 2 + before.size();
                LastBlockEnd = BitCount;
                ExpectedPosition = position;
                BadInARow = 0;
                Candidates.clear();
                return;
            }
        }
        // Only the last block length matters.
        std::erase_if(Candidates, [&](const TCandidate& c) { return c.End + 26 < BitCount; });
        Candidates.push_back({BitCount, position, information, blockStart});
    }

    TRdsDecoded& Result;
    TGroupAssembler Groups;
    uint32_t Register = 0;
    size_t BitCount = 0;
    std::array<TBitRecord, kHistoryBits> History{};
    bool InSync = false;
    size_t LastBlockEnd = 0;
    int ExpectedPosition = 0;
    int BadInARow = 0;
    std::vector<TCandidate> Candidates;
};

// A symbol weaker than this part of a strong one carries no data (the data
// channel has not begun, or has ended). Strong: stronger than nine in ten, so
// that a recording mostly without data still has a measure.
constexpr double kWeakSymbol = 0.25;

double StrongSymbol(const std::vector<TSymbol>& symbols) {
    std::vector<double> strengths;
    strengths.reserve(symbols.size());
    for (const TSymbol& s : symbols) strengths.push_back(std::fabs(s.Value));
    if (strengths.empty())
        return 0.0;
    const auto ninth = strengths.begin() + strengths.size() * 9 / 10;
    std::nth_element(strengths.begin(), ninth, strengths.end());
    return *ninth;
}

}  // namespace

uint16_t RdsCheckword(uint16_t information, uint16_t offsetWord) {
    return static_cast<uint16_t>(Syndrome(static_cast<uint32_t>(information) << 10) ^ offsetWord);
}

TRdsDecoded DecodeRds(const float* samples, size_t frames, size_t stride) {
    TRdsDecoded result;
    const TPilotPhase pilot(samples, frames, stride);
    const TBaseband baseband = ToBaseband(samples, frames, stride, pilot);
    TAxisMean axes;
    const std::vector<TSymbol> symbols = Symbols(baseband, axes);
    result.CarrierPhaseDegrees = axes.Degrees();
    TBlockSynchroniser blocks(result);
    const double weak = kWeakSymbol * StrongSymbol(symbols);
    // Differential decoding: a data 1 is a change of symbol polarity.
    for (size_t k = 1; k < symbols.size(); ++k) {
        const bool change = (symbols[k].Value > 0.0) != (symbols[k - 1].Value > 0.0);
        const bool doubtful =
            std::fabs(symbols[k].Value) < weak || std::fabs(symbols[k - 1].Value) < weak;
        blocks.Bit(change, doubtful, symbols[k].Sample);
    }
    return result;
}

}  // namespace quorvel::test
