#include "signal/CarrierTables.h"

#include <cmath>

namespace quorvel {

TCarrierTables CarrierTables;

namespace {

// Step angles per frame, 2 pi 19000 / 192000 and twice that, in extended precision.
constexpr long double kPilotStep = 0.62177354602298L;
constexpr long double kSubcarrierStep = 1.24354709204596L;
constexpr long double kPilotAmplitude = 0.08L;

// A unit phasor turned by a fixed angle once per frame. The state is kept in
// single precision between steps (as the stored tables are), while each rotation
// is formed in extended precision: this is what gives the tables their known,
// small amplitude drift over one second.
struct TRotation {
    float Cos, Sin;  // of the step angle, rounded to single
    float C = 1.0f, S = 0.0f;

    explicit TRotation(long double step)
        : Cos(static_cast<float>(cosl(step))), Sin(static_cast<float>(sinl(step))) {}

    void Advance() {
        const long double c = C, s = S;
        C = static_cast<float>(Cos * c - Sin * s);
        S = static_cast<float>(Sin * c + Cos * s);
    }
};

// 19 kHz at 192 kHz: 19 whole cycles in 192 frames.
constexpr int kPilotPeriodFrames = 192;
constexpr int kPilotCyclesPerPeriod = 19;
static_assert(kCarrierTableLength % kPilotPeriodFrames == 0);

void FillByRecurrence(TCarrierTables& t) {
    TRotation pilot(kPilotStep), subcarrier(kSubcarrierStep);
    for (int n = 0; n < kCarrierTableLength; ++n) {
        t.PilotTable[n] = static_cast<float>(kPilotAmplitude * pilot.S);
        pilot.Advance();
        t.SubcarrierTable[n] = subcarrier.S;
        subcarrier.Advance();
    }
}

// sin(2 pi harmonic * 19 n / 192) scaled, each entry rounded once from
// extended precision. The angle is reduced to whole periods in integers and
// folded into the first quarter, so the zeros and the peaks come out exact and
// every processor rounds the same value (extended precision is 80 bits on
// x86-64 and 128 on 64-bit ARM: an unfolded sine of pi gives -4e-21 on one and
// 7e-36 on the other).
float ExactHarmonic(int n, int harmonic, long double amplitude) {
    constexpr int kQuarter = kPilotPeriodFrames / 4;
    const long long step = static_cast<long long>(n) * kPilotCyclesPerPeriod * harmonic;
    const int position = static_cast<int>(step % kPilotPeriodFrames);
    const int quarter = position / kQuarter, within = position % kQuarter;
    const long double angle =
        2.0L * 3.14159265358979323846264338327950288L * within / kPilotPeriodFrames;
    const long double folded = quarter % 2 == 0 ? (within == 0 ? 0.0L : sinl(angle))
                                                : (within == 0 ? 1.0L : cosl(angle));
    return static_cast<float>(amplitude * (quarter < 2 ? folded : -folded));
}

// One period computed, then repeated over the second.
void FillByPeriod(float* table, int harmonic, long double amplitude) {
    for (int n = 0; n < kPilotPeriodFrames; ++n) table[n] = ExactHarmonic(n, harmonic, amplitude);
    for (int n = kPilotPeriodFrames; n < kCarrierTableLength; ++n)
        table[n] = table[n - kPilotPeriodFrames];
}

}  // namespace

void BuildCarrierTables(TCarrierPrecision precision) {
    TCarrierTables& t = CarrierTables;
    t.PilotTable = new float[kCarrierTableLength];
    t.SubcarrierTable = new float[kCarrierTableLength];
    t.RdsCarrierTable = new float[kCarrierTableLength];
    t.Precision = precision;
    if (precision == TCarrierPrecision::ExactPeriod) {
        FillByPeriod(t.PilotTable, 1, kPilotAmplitude);
        FillByPeriod(t.SubcarrierTable, 2, 1.0L);
    } else {
        FillByRecurrence(t);
    }
    FillByPeriod(t.RdsCarrierTable, 3, 1.0L);
    // Left at the end: the first read wraps to entry 0, phase zero.
    t.PilotCursor = t.PilotTable + kCarrierTableLength;
    t.SubcarrierCursor = t.SubcarrierTable + kCarrierTableLength;
    t.TableEnd = t.PilotCursor;
}

void ReleaseCarrierTables() {
    TCarrierTables& t = CarrierTables;
    t.TableEnd = nullptr;
    t.PilotCursor = nullptr;
    t.SubcarrierCursor = nullptr;
    delete[] t.PilotTable;
    t.PilotTable = nullptr;
    delete[] t.SubcarrierTable;
    t.SubcarrierTable = nullptr;
    delete[] t.RdsCarrierTable;
    t.RdsCarrierTable = nullptr;
}

}  // namespace quorvel
