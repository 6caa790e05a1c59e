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

}  // namespace

void BuildCarrierTables() {
    TCarrierTables& t = CarrierTables;
    t.PilotTable = new float[kCarrierTableLength];
    t.SubcarrierTable = new float[kCarrierTableLength];
    t.PilotCursor = t.PilotTable;
    t.SubcarrierCursor = t.SubcarrierTable;

    TRotation pilot(kPilotStep), subcarrier(kSubcarrierStep);
    for (int n = 0; n < kCarrierTableLength; ++n) {
        *t.PilotCursor++ = static_cast<float>(kPilotAmplitude * pilot.S);
        pilot.Advance();
        *t.SubcarrierCursor++ = subcarrier.S;
        subcarrier.Advance();
    }
    // Left at the end: the first read wraps to entry 0, phase zero.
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
}

}  // namespace quorvel
