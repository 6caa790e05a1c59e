#pragma once
// One second of the 19 kHz pilot, of the 38 kHz subcarrier and of the 57 kHz
// RDS carrier at 192 kHz, computed once, read back frame by frame through
// cursors that wrap. All three are read at the same entry: the RDS carrier is
// the pilot's third harmonic at every frame, through every buffer, restart and
// correction.

#include <cstdint>

namespace quorvel {

constexpr int kSampleRate = 192000;
constexpr int kCarrierTableLength = kSampleRate;  // 19000 and 38000 whole periods

// How the pilot and the subcarrier are computed. Recurrence: by rotation steps
// in single precision across the whole second, as the encoder always has (the
// pilot's amplitude falls by half a percent over the second and the
// subcarrier's phase drifts by a fraction of a degree). ExactPeriod: 19 kHz
// repeats every 192 frames, so one period is computed in extended precision,
// rounded once and repeated: no drift at all.
enum class TCarrierPrecision : uint8_t { Recurrence, ExactPeriod };

struct TCarrierTables {
    float* PilotTable = nullptr;        // 0.08 * sin(2 pi 19000 n / 192000)
    float* SubcarrierTable = nullptr;   // sin(2 pi 38000 n / 192000)
    float* RdsCarrierTable = nullptr;   // sin(2 pi 57000 n / 192000), always exact
    float* PilotCursor = nullptr;       // entry the next read takes
    float* SubcarrierCursor = nullptr;
    float* TableEnd = nullptr;          // one past the last pilot entry
    TCarrierPrecision Precision = TCarrierPrecision::Recurrence;
};

extern TCarrierTables CarrierTables;

struct TCarrierPair {
    float Pilot;
    float Subcarrier;
};

// Builds the tables; the cursors are left at the end, so the first read wraps
// to entry 0. Only while no encoder runs.
void BuildCarrierTables(TCarrierPrecision precision = TCarrierPrecision::Recurrence);

// Frees the tables and sets every pointer to null.
void ReleaseCarrierTables();

// The pair for the next output frame. Wrap test before the read: the cursors
// may rest at TableEnd between frames. One comparison and two reads.
inline TCarrierPair NextCarrierPair() {
    TCarrierTables& t = CarrierTables;
    if (t.PilotCursor == t.TableEnd) {
        t.PilotCursor = t.PilotTable;
        t.SubcarrierCursor = t.SubcarrierTable;
    }
    TCarrierPair pair{*t.PilotCursor, *t.SubcarrierCursor};
    ++t.PilotCursor;
    ++t.SubcarrierCursor;
    return pair;
}

}  // namespace quorvel
