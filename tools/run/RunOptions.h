#pragma once
// The command line of quorvel-run.

#include <optional>
#include <string>
#include <vector>

#include "control/ControlServer.h"
#include "signal/RdsSettings.h"
#include "tools/run/RunSettings.h"

namespace quorvel {

enum class TRunMode { Stream, ListDevices, Simulate, Help };
// What a stream prints: the once-a-second view, or one line per event (for a
// log that a service manager keeps).
enum class TLogMode { Seconds, Events };

// The exit status of a run that gave up on devices missing for longer than
// --give-up-after: distinct, so that a service manager starts it again.
constexpr int kGaveUpExitCode = 3;

struct TRunOptions {
    TRunMode Mode = TRunMode::Stream;
    TRunSettings Settings;
    TRdsSettings Rds;              // the settings file's [RDS], then the --rds-* options
    bool PreciseCarriers = false;  // [Signal] PreciseCarriers, then --precise-carriers
    // [Signal] ProtectionFilter and PeakControl, then --protection-filter, --peak-control
    TSignalStages Stages;
    std::string InputChoice;   // --in: index, full name or a unique part of it
    std::string OutputChoice;  // --out
    bool Capture = false;
    double Seconds = 0;  // 0: until Ctrl-C
    double InPpm = 0, OutPpm = 0;
    double Hours = 1;
    TLogMode Log = TLogMode::Seconds;
    double SummaryMinutes = 15;  // events log: a summary line this often; 0: none
    double GiveUpAfter = 0;      // seconds without a stream before giving up; 0: never
    // The network servers as the settings file's [Control] section and the
    // --control-*/--status-* options set them (the options win); the four
    // fields below are what they come to.
    TControlRecord Servers;
    // The RDS control server (line commands and UECP): off unless a port is set.
    bool ControlOn = false;
    TControlServerSettings Control;
    // The read-only status endpoint (HTTP): off unless a port is set.
    uint16_t StatusPort = 0;
    std::string StatusAddress = "127.0.0.1";
    // The command line as given: SIGHUP reads the settings file again under it.
    std::vector<std::string> Arguments;
};

// Reads the options (and the settings file named by --settings, under the
// options). False with one line in `error` for anything it cannot use.
bool ParseRunOptions(const std::vector<std::string>& args, TRunOptions& options,
                     std::string& error);

// The whole --help text.
std::string RunUsage();

// The list entry a --in/--out choice names: its index, its full name, or a part
// of its name that only one entry has. nullopt with a reason in `error` otherwise.
std::optional<int> ChooseDevice(const std::vector<std::string>& list, const std::string& choice,
                                std::string& error);

}  // namespace quorvel
