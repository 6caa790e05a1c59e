#pragma once
// What the streaming benchmarks share: the private server's devices in
// quorvel-run's lists, and quorvel-run's options for a measured stream.

#include <string>
#include <vector>

#include "engine/portaudio/PortAudioWaveSystem.h"
#include "tools/run/RunOptions.h"

namespace quorvel {

inline int EntryOf(const std::vector<std::string>& list, const char* name) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == name)
            return static_cast<int>(i);
    return -1;
}

// The entries quorvel-run streams between on the private server: device A's
// monitor in, device B out. False when the server does not list them.
inline bool FindServerDevices(TPortAudioWaveSystem& waves, int& input, int& output) {
    input = EntryOf(waves.InputList(), "quorvel_a_in");
    output = EntryOf(waves.OutputList(), "quorvel_b_out");
    return input >= 0 && output >= 0;
}

// A stream of `seconds` that logs events only, without summaries.
inline TRunOptions MeasuredRunOptions(double seconds) {
    TRunOptions options;
    options.Log = TLogMode::Events;
    options.SummaryMinutes = 0;
    options.Seconds = seconds;
    return options;
}

}  // namespace quorvel
