#pragma once
// The command line of quorvel-encode:
//   quorvel-encode IN OUT [--no-preemphasis] [--75us] [--no-clipper] [--no-cutoff]
//                  [--level38k PERCENT] [--raw]

#include <optional>
#include <string>
#include <vector>

#include "signal/ChainParams.h"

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
