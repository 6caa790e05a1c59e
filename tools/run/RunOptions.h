#pragma once
// The command line of quorvel-run.

#include <optional>
#include <string>
#include <vector>

#include "tools/run/RunSettings.h"

namespace quorvel {

enum class TRunMode { Stream, ListDevices, Simulate, Help };

struct TRunOptions {
    TRunMode Mode = TRunMode::Stream;
    TRunSettings Settings;
    std::string InputChoice;   // --in: index, full name or a unique part of it
    std::string OutputChoice;  // --out
    bool Capture = false;
    double Seconds = 0;  // 0: until Ctrl-C
    double InPpm = 0, OutPpm = 0;
    double Hours = 1;
};

// Reads the options (and the settings file named by --settings, under the
// options). False with one line in `error` for anything it cannot use.
bool ParseRunOptions(const std::vector<std::string>& args, TRunOptions& options,
                     std::string& error);

extern const char* const kRunUsage;

// The list entry a --in/--out choice names: its index, its full name, or a part
// of its name that only one entry has. nullopt with a reason in `error` otherwise.
std::optional<int> ChooseDevice(const std::vector<std::string>& list, const std::string& choice,
                                std::string& error);

}  // namespace quorvel
