#include "tools/encode/Options.h"

#include <cctype>
#include <cstdint>

namespace quorvel {

namespace {

constexpr int kLevelPositionMax = 2000;  // 200 %, Level38k 1.0
constexpr const char* kLevelRange = "0 to 200 in steps of 0.1";

bool IsDigits(const std::string& s) {
    if (s.empty())
        return false;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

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
    ParsedLevel level = ParseLevelPercent(text);
    if (!level.Error.empty())
        return "--level38k: " + level.Error;
    o.Level38kPosition = level.Position;
    return {};
}

}  // namespace

ParsedLevel ParseLevelPercent(const std::string& text) {
    ParsedLevel result;
    std::string body = text;
    const bool negative = !body.empty() && body[0] == '-';
    if (negative)
        body.erase(0, 1);

    const size_t dot = body.find('.');
    const std::string whole = body.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : body.substr(dot + 1);
    if (!IsDigits(whole) || (dot != std::string::npos && !IsDigits(fraction))) {
        result.Error = "'" + text + "' is not a number (" + kLevelRange + ")";
        return result;
    }
    // Steps of 0.1: a second decimal is only allowed as a trailing zero ("86.50").
    if (fraction.size() > 1 && fraction.find_first_not_of('0', 1) != std::string::npos) {
        result.Error = "'" + text + "' is finer than a step of 0.1 (" + kLevelRange + ")";
        return result;
    }
    // Leading zeros are harmless; a long number only needs to be known as too large.
    const size_t firstSignificant = whole.find_first_not_of('0');
    const std::string significant =
        firstSignificant == std::string::npos ? "0" : whole.substr(firstSignificant);
    int64_t tenths = kLevelPositionMax + 1;
    if (significant.size() <= 4) {
        tenths = std::stoll(significant) * 10 + (fraction.empty() ? 0 : fraction[0] - '0');
    }
    if ((negative && tenths != 0) || tenths > kLevelPositionMax) {
        result.Error = "'" + text + "' is out of range (" + kLevelRange + ")";
        return result;
    }
    result.Position = static_cast<int>(tenths);
    return result;
}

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
                parsed.Error = "--level38k needs a value (" + std::string(kLevelRange) + ")";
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
           "Encodes an audio file (WAV, FLAC, AIFF, ...; mono or stereo, any rate) into an\n"
           "FM-stereo multiplex signal: a 192000 Hz 32-bit float stereo WAV file whose two\n"
           "channels both hold the composite.\n"
           "\n"
           "  --no-preemphasis   switch the pre-emphasis off (on by default, 50 us)\n"
           "  --75us             use the 75 us pre-emphasis instead of 50 us\n"
           "  --no-clipper       switch the clipper at +-0.7 off\n"
           "  --no-cutoff        switch the 15 kHz cut-off off\n"
           "  --level38k PERCENT level of the 38 kHz difference signal as the window shows\n"
           "                     it: 0 to 200 in steps of 0.1 (default 100)\n"
           "  --raw              write headerless 32-bit float little-endian stereo frames\n"
           "                     (the format of output.raw) instead of a WAV file\n"
           "  -h, --help         show this text\n";
}

}  // namespace quorvel
