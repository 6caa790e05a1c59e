#include "tools/run/RunOptions.h"

#include <cmath>
#include <cstdlib>

#include "signal/ChainParams.h"

namespace quorvel {

const char* const kRunUsage =
    "usage: quorvel-run --list-devices\n"
    "       quorvel-run [--settings FILE] [--in NAME|INDEX] [--out NAME|INDEX] [--buffer "
    "POSITION]\n"
    "                   [--level38k PERCENT] [--no-preemphasis] [--75us] [--no-clipper]\n"
    "                   [--no-cutoff] [--capture] [--seconds N]\n"
    "       quorvel-run --simulate [--in-ppm X] [--out-ppm Y] [--hours H] [--buffer POSITION]\n"
    "\n"
    "  --settings FILE    the window's settings file; the options below override it\n"
    "  --buffer POSITION  the window's buffer slider, 768 to 768000 (default 192000)\n"
    "  --level38k PERCENT level of the 38 kHz difference signal in percent, as the\n"
    "                     window's slider shows it: 0 to 200 in steps of 0.1;\n"
    "                     100 by default, 86 balances it with the mono sum\n"
    "  --capture          write the output to output.raw as well\n"
    "  --seconds N        stop after N seconds (default: at Ctrl-C)\n"
    "  --in-ppm X, --out-ppm Y\n"
    "                     clock offsets of the simulated devices in ppm, -100000 to\n"
    "                     100000; clocks further apart than the drift compensation\n"
    "                     follows make the stream restart, which the summary counts\n";

namespace {

bool ParseNumber(const std::string& text, double& value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && std::isfinite(value);
}

}  // namespace

bool ParseRunOptions(const std::vector<std::string>& args, TRunOptions& options,
                     std::string& error) {
    // The settings file first, so that every option overrides it wherever it stands.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--settings")
            continue;
        if (i + 1 >= args.size()) {
            error = "--settings needs a file";
            return false;
        }
        if (!ReadSettingsFile(args[i + 1], options.Settings, error))
            return false;
    }

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string& target) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            target = args[++i];
            return true;
        };
        auto number = [&](double& target, double low, double high) {
            std::string text;
            if (!value(text))
                return false;
            if (!ParseNumber(text, target) || target < low || target > high) {
                error = arg + " takes a number from " +
                        std::to_string(static_cast<long long>(low)) + " to " +
                        std::to_string(static_cast<long long>(high)) + ", not \"" + text + "\"";
                return false;
            }
            return true;
        };
        double n = 0;
        std::string ignored;
        if (arg == "--settings") {
            if (!value(ignored))
                return false;
        } else if (arg == "--list-devices") {
            options.Mode = TRunMode::ListDevices;
        } else if (arg == "--simulate") {
            options.Mode = TRunMode::Simulate;
        } else if (arg == "--help" || arg == "-h") {
            options.Mode = TRunMode::Help;
        } else if (arg == "--in") {
            if (!value(options.InputChoice))
                return false;
        } else if (arg == "--out") {
            if (!value(options.OutputChoice))
                return false;
        } else if (arg == "--buffer") {
            if (!number(n, kBufferSizeMin, kBufferSizeMax))
                return false;
            options.Settings.BufferSize = static_cast<int>(n);
        } else if (arg == "--level38k") {
            std::string text;
            if (!value(text))
                return false;
            const TLevel38kPercent level = ParseLevel38kPercent(text);
            if (!level.Error.empty()) {
                error = arg + ": " + level.Error;
                return false;
            }
            options.Settings.Level38k = level.Position;
        } else if (arg == "--no-preemphasis") {
            options.Settings.PreEmphasis = false;
        } else if (arg == "--75us") {
            options.Settings.PreEmphasis50us = false;
        } else if (arg == "--no-clipper") {
            options.Settings.Clipper = false;
        } else if (arg == "--no-cutoff") {
            options.Settings.CutOff = false;
        } else if (arg == "--capture") {
            options.Capture = true;
        } else if (arg == "--seconds") {
            if (!number(options.Seconds, 0, 1e9))
                return false;
        } else if (arg == "--in-ppm") {
            if (!number(options.InPpm, -100000, 100000))
                return false;
        } else if (arg == "--out-ppm") {
            if (!number(options.OutPpm, -100000, 100000))
                return false;
        } else if (arg == "--hours") {
            if (!number(options.Hours, 0, 1000))
                return false;
        } else {
            error = "unknown option \"" + arg + "\" (try --help)";
            return false;
        }
    }
    return true;
}

std::optional<int> ChooseDevice(const std::vector<std::string>& list, const std::string& choice,
                                std::string& error) {
    if (!choice.empty() && choice.find_first_not_of("0123456789") == std::string::npos) {
        const long index = std::strtol(choice.c_str(), nullptr, 10);
        if (index < static_cast<long>(list.size()))
            return static_cast<int>(index);
        error = "no device with index " + choice + " (the list has " + std::to_string(list.size()) +
                " entries)";
        return std::nullopt;
    }
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == choice)
            return static_cast<int>(i);
    std::optional<int> found;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].find(choice) == std::string::npos)
            continue;
        if (found) {
            error = "\"" + choice + "\" fits more than one device (\"" + list[*found] + "\", \"" +
                    list[i] + "\")";
            return std::nullopt;
        }
        found = static_cast<int>(i);
    }
    if (!found)
        error = "no device named \"" + choice + "\"";
    return found;
}

}  // namespace quorvel
