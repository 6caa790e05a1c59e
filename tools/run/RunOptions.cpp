#include "tools/run/RunOptions.h"

#include <cmath>
#include <cstdlib>

#include "signal/ChainParams.h"

namespace quorvel {

namespace {

const char* const kRunOptionsUsage =
    "usage: quorvel-run --list-devices\n"
    "       quorvel-run [--settings FILE] [--in NAME|INDEX] [--out NAME|INDEX] [--buffer "
    "POSITION]\n"
    "                   [--level38k PERCENT] [--no-preemphasis] [--75us] [--no-clipper]\n"
    "                   [--no-cutoff] [--capture] [--seconds N]\n"
    "                   [--log seconds|events] [--summary-minutes N] [--give-up-after SECONDS]\n"
    "                   [--precise-carriers] [--protection-filter] [--peak-control]\n"
    "                   [--mpx-power-limit] [--mpx-power-threshold DBR]\n"
    "                   [--rds-pi HEX [--rds-... ]]\n"
    "                   [--control-port PORT [--control-address ADDRESS] [--control-allow LIST]]\n"
    "                   [--status-port PORT [--status-address ADDRESS]]\n"
    "       quorvel-run --simulate [--in-ppm X] [--out-ppm Y] [--hours H] [--buffer POSITION]\n"
    "\n"
    "  --settings FILE    the window's settings file; the options below override it\n"
    "  --buffer POSITION  the window's buffer slider, 768 to 768000 (default 192000)\n"
    "  --level38k PERCENT level of the 38 kHz difference signal in percent, as the\n"
    "                     window's slider shows it: 0 to 200 in steps of 0.1;\n"
    "                     100 by default, 86 balances it with the mono sum\n"
    "  --capture          write the output to output.raw as well\n"
    "  --seconds N        stop after N seconds (default: at Ctrl-C or SIGTERM)\n"
    "  --log seconds      the levels and counters every second (the default)\n"
    "  --log events       one line per event instead: stream started, automatic\n"
    "                     restart, device lost and back, capture file, messages,\n"
    "                     settings re-read; and a summary every --summary-minutes\n"
    "  --summary-minutes N  minutes between two summary lines of the events log,\n"
    "                     0 for none (default 15)\n"
    "  --precise-carriers build the pilot and the 38 kHz subcarrier from one exactly\n"
    "                     computed period (no drift; better separation); off by\n"
    "                     default, which keeps the output as it always was\n";

// After the stages' options, which the encoder's own --help shares.
const char* const kRunOptionsUsageEnd =
    "  --give-up-after SECONDS  end with exit status 3 when no stream could be held\n"
    "                     for this long (devices missing); keeps trying to start\n"
    "                     until then (default: never give up)\n"
    "  --control-port PORT  listen for RDS control on this TCP and UDP port: line\n"
    "                     commands (PS=..., RT=..., ? for what is on air) and UECP\n"
    "                     frames; off by default. These options override the\n"
    "                     settings file's [Control] Port, Address, Allow,\n"
    "                     StatusPort and StatusAddress\n"
    "  --control-address ADDRESS  the address it listens on (default 127.0.0.1)\n"
    "  --control-allow LIST  peer addresses it answers, such as 10.0.0.5,10.1.0.0/16\n"
    "                     (default 127.0.0.1, ::1); any other is not heard\n"
    "  --status-port PORT  answer HTTP GET /status (JSON) and /metrics (Prometheus)\n"
    "                     on this TCP port: read only; off by default\n"
    "  --status-address ADDRESS  the address it listens on (default 127.0.0.1)\n"
    "  --in-ppm X, --out-ppm Y\n"
    "                     clock offsets of the simulated devices in ppm, -100000 to\n"
    "                     100000; clocks further apart than the drift compensation\n"
    "                     follows make the stream restart, which the summary counts\n"
    "\n";

const char* const kRunStreamingUsage =
    "While streaming, the RadioText file is looked at every second and its first\n"
    "line sent whenever it changes; a file that disappears or cannot be read keeps\n"
    "the last text on air and is reported once. The settings file's [RDS] and\n"
    "[Signal] sections are read under the options as its [Settings] section is.\n"
    "\n"
    "  SIGHUP reads the settings file again: levels and stages change in the running\n"
    "  stream, and so do the RDS settings and texts (at the encoder's next group);\n"
    "  a new device, buffer size or carrier precision takes effect through a stop\n"
    "  and a start. The [Control] section (control server, status endpoint) is\n"
    "  read at the program's start only; a change is reported and waits for it.\n"
    "  Devices named with --in/--out or in the settings file are never replaced by\n"
    "  others: a missing one, or a sound server that is not running, is waited for,\n"
    "  looking again every second, at the start and whenever the stream is lost.\n"
    "  Only a run from a terminal that names a device the sound system does not\n"
    "  list (while it lists others) ends at once, with status 2.\n"
    "  Under systemd (Type=notify) it reports READY=1 once both devices run, feeds\n"
    "  the watchdog at half of WatchdogSec while the engine streams, restarts or\n"
    "  looks for its devices (not once it has shown no life for 3 s), tells what\n"
    "  it does in STATUS= and reports STOPPING=1 at the end.\n"
    "  Exit status: 0 done, 1 the stream could not start, 2 bad options or no such\n"
    "  device, 3 gave up.\n";

}  // namespace

std::string RunUsage() {
    return std::string(kRunOptionsUsage) + kSignalStagesUsage + kRunOptionsUsageEnd +
           kRdsOptionsUsage + "\n" + kRunStreamingUsage;
}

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
    options.Arguments = args;
    // The settings file first, so that every option overrides it wherever it stands.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--settings")
            continue;
        if (i + 1 >= args.size()) {
            error = "--settings needs a file";
            return false;
        }
        if (!ReadSettingsFile(args[i + 1], options.Settings, error) ||
            !ReadSignalSections(args[i + 1], options.Rds, options.PreciseCarriers,
                                options.Stages, error) ||
            !ReadControlSection(args[i + 1], options.Servers, error))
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
        // A value read by a parser that gives a result with an Error: its
        // result, or false with the error named after the option.
        auto parsed = [&](auto parse, auto& result) {
            std::string text;
            if (!value(text))
                return false;
            result = parse(text);
            if (result.Error.empty())
                return true;
            error = arg + ": " + result.Error;
            return false;
        };
        // A port or address read as the settings file's [Control] section reads it.
        auto port = [&](uint16_t& target) {
            std::string text;
            if (!value(text))
                return false;
            const std::optional<uint16_t> number = ParsePortSetting(text, false, error);
            if (!number) {
                error = arg + ": " + error;
                return false;
            }
            target = *number;
            return true;
        };
        auto checked = [&](bool (*check)(const std::string&, std::string&), std::string& target) {
            std::string text;
            if (!value(text))
                return false;
            if (!check(text, error)) {
                error = arg + ": " + error;
                return false;
            }
            target = text;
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
            TLevel38kPercent level;
            if (!parsed(ParseLevel38kPercent, level))
                return false;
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
        } else if (arg == "--log") {
            std::string mode;
            if (!value(mode))
                return false;
            if (mode == "seconds") {
                options.Log = TLogMode::Seconds;
            } else if (mode == "events") {
                options.Log = TLogMode::Events;
            } else {
                error = "--log takes \"seconds\" or \"events\", not \"" + mode + "\"";
                return false;
            }
        } else if (arg == "--summary-minutes") {
            if (!number(options.SummaryMinutes, 0, 1440))
                return false;
        } else if (arg == "--give-up-after") {
            if (!number(options.GiveUpAfter, 0, 1e9))
                return false;
        } else if (arg == "--precise-carriers") {
            options.PreciseCarriers = true;
        } else if (arg == "--protection-filter") {
            options.Stages.ProtectionFilter = true;
        } else if (arg == "--peak-control") {
            options.Stages.PeakControl = true;
        } else if (arg == "--mpx-power-limit") {
            options.Stages.MpxPowerLimit = true;
        } else if (arg == "--mpx-power-threshold") {
            TMpxThreshold threshold;
            if (!parsed(ParseMpxThreshold, threshold))
                return false;
            options.Stages.MpxPowerThresholdTenths = threshold.Tenths;
        } else if (arg == "--control-port") {
            if (!port(options.Servers.Port))
                return false;
        } else if (arg == "--status-port") {
            if (!port(options.Servers.StatusPort))
                return false;
        } else if (arg == "--status-address") {
            if (!checked(CheckListenAddress, options.Servers.StatusAddress))
                return false;
        } else if (arg == "--control-address") {
            if (!checked(CheckListenAddress, options.Servers.Address))
                return false;
        } else if (arg == "--control-allow") {
            if (!checked(CheckAllowList, options.Servers.Allow))
                return false;
        } else if (RdsOptionKind(arg) != TRdsOptionKind::NotRds) {
            std::string text;
            if (RdsOptionKind(arg) == TRdsOptionKind::WithValue && !value(text))
                return false;
            if (!ApplyRdsOption(arg, text, options.Rds, error)) {
                error = arg + ": " + error;
                return false;
            }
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
    options.ControlOn = options.Servers.ControlOn();
    options.Control = ControlServerSettingsOf(options.Servers);
    options.StatusPort = options.Servers.StatusPort;
    options.StatusAddress = options.Servers.StatusAddress;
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
