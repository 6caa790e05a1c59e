/*
 * Turns the command-line arguments into an EncodeOptions or an error message. ParseOptions walks
 * the arguments once from left to right and sorts them into file names, options with a value and
 * flags; SetValue and SetFlag write straight into the result, so a second --level38k replaces the
 * first. RDS options are recognised by RdsOptionKind and stored by ApplyRdsOption, which keeps
 * their rules out of this code. Parsing stops at the first error, and what was set up to then
 * stays in the result, so a caller must check Ok() before using the options.
 */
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
    } else if (name == "--precise-carriers") {
        o.PreciseCarriers = true;
    } else if (name == "--protection-filter") {
        o.Stages.ProtectionFilter = true;
    } else if (name == "--peak-control") {
        o.Stages.PeakControl = true;
    } else if (name == "--mpx-power-limit") {
        o.Stages.MpxPowerLimit = true;
    } else if (RdsOptionKind(name) == TRdsOptionKind::Flag) {
        // A flag goes in with an empty value. Asking RdsOptionKind first lets unknown names fall
        // through to the false below.
        std::string unused;
        ApplyRdsOption(name, {}, o.Rds, unused);
    } else if (name == "--help" || name == "-h") {
        o.ShowHelp = true;
    } else {
        return false;
    }
    return true;
}

// Decides whether ParseOptions looks for a value with this name. A new option with a value must be
// listed here as well as handled in SetValue; without this entry it would reach SetFlag and be
// reported as unknown.
bool TakesValue(const std::string& name) {
    return name == "--level38k" || name == "--mpx-power-threshold" || name == "--on-air-at" ||
           RdsOptionKind(name) == TRdsOptionKind::WithValue;
}

std::string MissingValue(const std::string& name) {
    if (name == "--level38k")
        return "--level38k needs a value (0 to 200 in steps of 0.1)";
    return name + " needs a value (see --help)";
}

// Digits, optionally a point and up to 9 more digits: whole seconds and nanoseconds.
bool ParseOnAirAt(const std::string& text, int64_t& seconds, long& nanoseconds) {
    // Without a point, find returns npos and substr(0, npos) yields the whole text.
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    auto digits = [](const std::string& t) {
        return t.find_first_not_of("0123456789") == std::string::npos;
    };
    // The limit of 12 digits keeps stoll within range, and the digit test shuts out signs, spaces
    // and a second point. "5" passes, ".5" and "5." do not. On failure the outputs keep their old
    // values.
    if (whole.empty() || whole.size() > 12 || !digits(whole) || fraction.size() > 9 ||
        !digits(fraction) || (point != std::string::npos && fraction.empty()))
        return false;
    seconds = std::stoll(whole);
    // Padding on the right gives the digits their decimal weight: "25" becomes "25000000000", cut
    // to "250000000", which is 0.25 s. An empty fraction gives 0.
    nanoseconds = std::stol((fraction + "000000000").substr(0, 9));
    return true;
}

// Sets an option that takes a value; the error names the option.
std::string SetValue(const std::string& name, const std::string& value, EncodeOptions& o) {
    if (name == "--level38k") {
        const TLevel38kPercent level = ParseLevel38kPercent(value);
        if (!level.Error.empty())
            return "--level38k: " + level.Error;
        o.Level38kPosition = level.Position;
        return {};
    }
    if (name == "--on-air-at") {
        if (!ParseOnAirAt(value, o.OnAirSeconds, o.OnAirNanoseconds))
            return "--on-air-at takes the seconds since 1970-01-01 UTC with at most 9 "
                   "decimals (date +%s.%N), not '" + value + "'";
        // 0 seconds is a valid value, so this separate flag tells it from an option that was left
        // out. It is set only after the value has parsed.
        o.OnAirAtGiven = true;
        return {};
    }
    if (name == "--mpx-power-threshold") {
        const TMpxThreshold threshold = ParseMpxThreshold(value);
        if (!threshold.Error.empty())
            return "--mpx-power-threshold: " + threshold.Error;
        o.Stages.MpxPowerThresholdTenths = threshold.Tenths;
        return {};
    }
    // A name that gets this far is an RDS option, because TakesValue lets no other through.
    std::string error;
    if (!ApplyRdsOption(name, value, o.Rds, error))
        return name + ": " + error;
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
        // A lone "-" counts as a file name. After "--" everything does, so that a file name may
        // begin with a dash.
        const bool looksLikeOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        if (!looksLikeOption) {
            files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (TakesValue(name) && equals != std::string::npos) {
            // The split is at the first '=', so the value may contain more of them: "--rds-rt=a=b"
            // sends "a=b". Nothing after the '=' means an empty value, not the next argument.
            parsed.Error = SetValue(name, arg.substr(equals + 1), o);
        } else if (TakesValue(name)) {
            if (i + 1 == args.size()) {
                parsed.Error = MissingValue(name);
                return parsed;
            }
            // The next argument is taken as it stands, even if it starts with a dash; ++i keeps
            // the loop from reading it again.
            parsed.Error = SetValue(name, args[++i], o);
        } else if (equals != std::string::npos && SetFlag(name, o)) {
            // SetFlag doubles as the test for a known flag: "--raw=1" gets this message, while
            // "--foo=1" goes on to the branch below and is unknown. The flag has been set by then,
            // but the error ends the parse.
            parsed.Error = name + " takes no value";
        } else if (!SetFlag(arg, o)) {
            parsed.Error = "unknown option '" + arg + "' (see --help)";
        }
        if (!parsed.Ok())
            return parsed;
    }
    // Help needs no file names, so their count is not checked. A bad option before or after --help
    // has already been reported by the loop.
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

// The text contains "%s" and "%N", so it must be printed as plain data and not passed as a printf
// format.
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
           "  --precise-carriers build the pilot and the 38 kHz subcarrier from one exactly\n"
           "                     computed period (no drift; better separation); off by\n"
           "                     default, which keeps the output as it always was\n" +
           std::string(kSignalStagesUsage) +
           "  -h, --help         show this text\n"
           "\n" +
           std::string(kRdsOptionsUsage) +
           "\n"
           "Here the file named by --rds-rt-file is read once, before encoding: its first\n"
           "line (without a trailing CR or a leading UTF-8 byte-order mark) is the\n"
           "RadioText, and it takes the place of --rds-rt.\n"
           "--rds-ct sends the time at which each minute of the output will be on air\n"
           "when the output is played from the moment the encoding started, or from\n"
           "--on-air-at SECONDS (since 1970-01-01 UTC, decimals allowed: date +%s.%N):\n"
           "the 4A group of each minute ends within 0.05 s of that minute's edge.\n";
}

}  // namespace quorvel
