#pragma once
// The three things quorvel-run does. Each returns the process's exit status.

#include "signal/CarrierTables.h"
#include "tools/run/RunOptions.h"

namespace quorvel {

// Prints the input and the output list as the window shows them.
int ListDevices();
// Streams from the chosen input to the chosen output until Ctrl-C or --seconds.
int StreamDevices(const TRunOptions& options);
// Runs the engine on simulated devices in virtual time.
int SimulateDevices(const TRunOptions& options);

// Stores the user's processing choices where the encoder reads them.
void PublishSettings(const TRunSettings& settings);

// The carrier tables, built for the life of a run (the window holds them from
// its creation to its close).
struct TCarrierTablesInUse {
    explicit TCarrierTablesInUse(bool precise = false);
    ~TCarrierTablesInUse();
    // Builds them again for another precision; only between two streams.
    void Rebuild(bool precise);
    bool Precise() const { return CarrierTables.Precision == TCarrierPrecision::ExactPeriod; }
    TCarrierTablesInUse(const TCarrierTablesInUse&) = delete;
    TCarrierTablesInUse& operator=(const TCarrierTablesInUse&) = delete;
};

}  // namespace quorvel
