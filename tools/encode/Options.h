#pragma once
// The command line of quorvel-encode:
//   quorvel-encode IN OUT [--no-preemphasis] [--75us] [--no-clipper] [--no-cutoff]
//                  [--level38k PERCENT] [--raw] [--precise-carriers]
//                  [--protection-filter] [--peak-control]
//                  [--mpx-power-limit] [--mpx-power-threshold DBR] [--on-air-at SECONDS]
//                  [--rds-pi HEX [--rds-ps TEXT] [--rds-rt TEXT | --rds-rt-file PATH]
//                   [--rds-pty N] [--rds-tp] [--rds-ta] [--rds-ct] [--rds-level PERCENT]]

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "signal/ChainParams.h"
#include "signal/RdsSettings.h"

namespace quorvel {

enum class OutputFormat { Wav, Raw };

struct EncodeOptions {
    std::string InputPath;
    std::string OutputPath;
    bool PreEmphasisOn = true;
    TPreEmphasisSet PreEmphasisSet = psFifty;
    bool ClipperOn = true;
    bool CutOffOn = true;
    // Position of the 38 kHz level slider, 0 .. 2000: --level38k PERCENT as the
    // window's label shows it (ParseLevel38kPercent), so the default 1000 is "100 %".
    int Level38kPosition = 1000;
    OutputFormat Format = OutputFormat::Wav;
    // Carriers from one exactly computed period instead of the recurrence.
    bool PreciseCarriers = false;
    TSignalStages Stages;  // --protection-filter, --peak-control, --mpx-power-*
    TRdsSettings Rds;  // off unless --rds-pi was given
    // --on-air-at: when the output's first frame goes on air, for --rds-ct;
    // the encoding's start when not given.
    bool OnAirAtGiven = false;
    int64_t OnAirSeconds = 0;
    long OnAirNanoseconds = 0;
    bool ShowHelp = false;
};

struct ParsedOptions {
    EncodeOptions Options;
    std::string Error;  // empty when the command line was valid
    bool Ok() const { return Error.empty(); }
};

// args: the arguments after the program name.
ParsedOptions ParseOptions(const std::vector<std::string>& args);

std::string UsageText();

}  // namespace quorvel
