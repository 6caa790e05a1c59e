#pragma once
// What the status endpoint tells of a running encoder, and its two forms: a
// JSON object for people and scripts, the Prometheus text format for a
// monitoring system. Filled by the program's loop from the engine's counters;
// nothing here reads them itself.

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

struct TStatusReport {
    std::string State;  // "streaming", "restarting", "waiting for a device", "stopped"
    std::string Input, Output;
    int BufferSize = 0;  // the buffer slider's position
    double Seconds = 0;  // since the program started
    // Readings of the last second (0..1 of full scale) and the output's peak so far.
    double InLeft = 0, InRight = 0, Out = 0, OutputPeak = 0;
    int64_t Restarts = 0;  // automatic restarts (Rc)
    uint64_t BacklogsDropped = 0;
    uint64_t InputFramesDropped = 0, OutputFramesOfSilence = 0;
    uint64_t InputOverruns = 0, OutputUnderruns = 0;
    bool RdsOn = false;
    std::string RdsPs, RdsRt;
    int RdsPi = 0;
    std::optional<double> MpxPowerDbr;  // while it is measured
};

// One JSON object, one line.
std::string StatusJson(const TStatusReport& report);
// Gauges and counters named quorvel_..., with their HELP and TYPE lines.
std::string StatusMetrics(const TStatusReport& report);

}  // namespace quorvel
