#include "tools/encode/Options.h"

#include <cstdint>

namespace quorvel {

namespace {

// The options without a value; false for a name that is none of them.
bool SetFlag(const std::string& name, EncodeOptions& o) {
    if (name == "--no-preemphasis") {
        o.PreEmphasisOn = false;
    } else if (name == "--75us") {
        o.PreEmphasisSet = psSeventyFive;
    } else if (name == "--no-clipper") {
        o.ClipperOn = false;
    } else if (name == "--no-cutoff") {
        o.CutOffOn = false;
    } else if (name == "--raw") {
        o.Format = OutputFormat::Raw;
    } else if (name == "--help" || name == "-h") {
        o.ShowHelp = true;
    } else {
        return false;
    }
    return true;
}

std::string SetLevel(const std::string& text, EncodeOptions& o) {
    const TLevel38kPercent level = ParseLevel38kPercent(text);
    if (!level.Error.empty())
        return "--level38k: " + level.Error;
    o.Level38kPosition = level.Position;
    return {};
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    EncodeOptions& o = parsed.Options;
    std::vector<std::string> files;
    bool optionsEnded = false;

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool looksLikeOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
        if (!looksLikeOption) {
            files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--level38k") {
            if (i + 1 == args.size()) {
                parsed.Error = "--level38k needs a value (0 to 200 in steps of 0.1)";
                return parsed;
            }
            parsed.Error = SetLevel(args[++i], o);
        } else if (arg.rfind("--level38k=", 0) == 0) {
            parsed.Error = SetLevel(arg.substr(std::string("--level38k=").size()), o);
        } else if (!SetFlag(arg, o)) {
            parsed.Error = "unknown option '" + arg + "' (see --help)";
        }
        if (!parsed.Ok())
            return parsed;
    }
    if (o.ShowHelp)
        return parsed;

    if (files.size() < 2) {
        parsed.Error = files.empty() ? "missing input and output file (see --help)"
                                     : "missing output file (see --help)";
    } else if (files.size() > 2) {
        parsed.Error = "unexpected argument '" + files[2] + "' (see --help)";
    } else {
        o.InputPath = files[0];
        o.OutputPath = files[1];
    }
    return parsed;
}

std::string UsageText() {
    return "usage: quorvel-encode IN OUT [options]\n"
           "Encodes an audio file (WAV, FLAC, AIFF, ...; mono or stereo, at any rate from\n"
           "1000 Hz up) into an FM-stereo multiplex signal: a 192000 Hz 32-bit float stereo\n"
           "WAV file whose two channels both hold the composite.\n"
           "\n"
           "  --no-preemphasis   switch the pre-emphasis off (on by default, 50 us)\n"
           "  --75us             use the 75 us pre-emphasis instead of 50 us\n"
           "  --no-clipper       switch the clipper at +-0.7 off\n"
           "  --no-cutoff        switch the 15 kHz cut-off off\n"
           "  --level38k PERCENT level of the 38 kHz difference signal in percent, as the\n"
           "                     window's slider shows it: 0 to 200 in steps of 0.1;\n"
           "                     100 by default, 86 balances it with the mono sum\n"
           "  --raw              write headerless 32-bit float little-endian stereo frames\n"
           "                     (the format of output.raw) instead of a WAV file\n"
           "  -h, --help         show this text\n";
}

}  // namespace quorvel
