#pragma once
// One second of the 19 kHz pilot and of the 38 kHz subcarrier at 192 kHz,
// computed once, read back frame by frame through two cursors that wrap.

namespace quorvel {

constexpr int kSampleRate = 192000;
constexpr int kCarrierTableLength = kSampleRate;  // 19000 and 38000 whole periods

struct TCarrierTables {
    float* PilotTable = nullptr;        // 0.08 * sin(2 pi 19000 n / 192000)
    float* SubcarrierTable = nullptr;   // sin(2 pi 38000 n / 192000)
    float* PilotCursor = nullptr;       // entry the next read takes
    float* SubcarrierCursor = nullptr;
    float* TableEnd = nullptr;          // one past the last pilot entry
};

extern TCarrierTables CarrierTables;

struct TCarrierPair {
    float Pilot;
    float Subcarrier;
};

// Builds both tables by the rotation recurrence; the cursors are left at the
// end, so the first read wraps to entry 0.
void BuildCarrierTables();

// Frees both tables and sets all five fields to null.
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
