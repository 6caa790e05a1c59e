#include "settings/RdsRecord.h"

#include <functional>
#include <optional>

namespace quorvel {
namespace {

const std::string kRdsSection = "RDS";
const std::string kSignalSection = "Signal";

// Adds one clause to the problem line.
void Report(std::string& problem, const std::string& section, const std::string& key,
            const std::string& why) {
    if (!problem.empty())
        problem += "; ";
    problem += "[" + section + "] " + key + ": " + why;
}

// A value that is there and not blank; a blank one counts as missing, as it
// does for the window's other settings.
std::optional<std::string> PresentValue(const TProfileFile& file, const std::string& section,
                                        const std::string& key) {
    std::optional<std::string> value = file.ReadValue(section, key);
    if (value && value->empty())
        return std::nullopt;
    return value;
}

// A switch in the file's own form: any integer, 0 off; anything else is reported.
std::optional<bool> ReadSwitch(const TProfileFile& file, const std::string& section,
                               const std::string& key, std::string& problem) {
    std::optional<std::string> text = PresentValue(file, section, key);
    if (!text)
        return std::nullopt;
    std::optional<int32_t> value = ParseProfileInteger(*text);
    if (!value) {
        Report(problem, section, key, "'" + *text + "' is no switch (1 for on, 0 for off)");
        return std::nullopt;
    }
    return *value != 0;
}

// A value read by one of the RDS readers; reported when it refuses it.
template <typename T>
bool ReadWith(const TProfileFile& file, const std::string& key,
              bool (*parse)(const std::string&, T&, std::string&), T& value, std::string& problem) {
    std::optional<std::string> text = PresentValue(file, kRdsSection, key);
    if (!text)
        return false;
    std::string error;
    T read{};
    if (!parse(*text, read, error)) {
        Report(problem, kRdsSection, key, error);
        return false;
    }
    value = read;
    return true;
}

// A text key: as the profile reader gives it, when `check` takes it; a text
// longer than RDS carries keeps the default and is reported.
void ReadCheckedText(const TProfileFile& file, const std::string& key,
                     bool (*check)(const std::string&, std::string&), std::string& value,
                     std::string& problem) {
    const std::string text = file.ReadString(kRdsSection, key, value);
    std::string error;
    if (check(text, error))
        value = text;
    else
        Report(problem, kRdsSection, key, error);
}

// Text keeps surrounding blanks and enclosing quotes only inside a pair of
// quotes, since the reader takes one pair off. A line end (LF, or CR LF) would
// cut the line and becomes a space; a bare CR is text like any other (the
// file's lines end at LF), quoted when last so that it is not read as part of
// the line end.
std::string FileText(const std::string& text) {
    std::string written;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        written += text[i] == '\n' ? ' ' : text[i];
    }
    if (written.empty())
        return written;
    const bool blankEdge = written.front() == ' ' || written.front() == '\t' ||
                           written.back() == ' ' || written.back() == '\t' ||
                           written.back() == '\r';
    const bool quoted = written.size() >= 2 &&
                        (written.front() == '"' || written.front() == '\'') &&
                        written.back() == written.front();
    return blankEdge || quoted ? "\"" + written + "\"" : written;
}

// The keys in their order, each with whether it differs and how it is written.
struct TRdsKey {
    const char* Name;
    // Written only when it differs from the default: a file of a station
    // that does not use it stays as it always was.
    bool OnlyWhenSet;
    std::function<bool(const TRdsSettings&, const TRdsSettings&)> Differs;
    std::function<std::string(const TRdsSettings&)> Text;
};

std::string SwitchText(bool on) {
    return on ? "1" : "0";
}

const std::vector<TRdsKey>& RdsKeys() {
    static const std::vector<TRdsKey> keys = {
        {"Enabled", false, [](auto& a, auto& b) { return a.On != b.On; },
         [](auto& s) { return SwitchText(s.On); }},
        {"PI", false, [](auto& a, auto& b) { return a.Pi != b.Pi; },
         [](auto& s) { return RdsPiText(s.Pi); }},
        {"PS", false, [](auto& a, auto& b) { return a.Ps != b.Ps; },
         [](auto& s) { return FileText(s.Ps); }},
        {"RT", false, [](auto& a, auto& b) { return a.Rt != b.Rt; },
         [](auto& s) { return FileText(s.Rt); }},
        {"RTFile", false, [](auto& a, auto& b) { return a.RtFile != b.RtFile; },
         [](auto& s) { return FileText(s.RtFile); }},
        {"PTY", false, [](auto& a, auto& b) { return a.Pty != b.Pty; },
         [](auto& s) { return std::to_string(s.Pty); }},
        {"TP", false, [](auto& a, auto& b) { return a.Tp != b.Tp; },
         [](auto& s) { return SwitchText(s.Tp); }},
        {"TA", false, [](auto& a, auto& b) { return a.Ta != b.Ta; },
         [](auto& s) { return SwitchText(s.Ta); }},
        {"CT", false, [](auto& a, auto& b) { return a.Ct != b.Ct; },
         [](auto& s) { return SwitchText(s.Ct); }},
        {"Level", false, [](auto& a, auto& b) { return a.LevelTenths != b.LevelTenths; },
         [](auto& s) { return RdsLevelText(s.LevelTenths); }},
        {"AF", true, [](auto& a, auto& b) { return a.AfTenths != b.AfTenths; },
         [](auto& s) { return RdsAfListText(s.AfTenths); }},
        {"ECC", true, [](auto& a, auto& b) { return a.Ecc != b.Ecc; },
         [](auto& s) { return RdsEccText(s.Ecc); }},
        {"RTPlus", true, [](auto& a, auto& b) { return a.RtPlus != b.RtPlus; },
         [](auto& s) { return SwitchText(s.RtPlus == TRdsRtPlusMode::FromText); }},
    };
    return keys;
}

}  // namespace

TRdsSettings ReadRdsRecord(const TProfileFile& file, const TRdsSettings& defaults,
                           std::string& problem) {
    problem.clear();
    TRdsSettings read = defaults;

    const bool piPresent = PresentValue(file, kRdsSection, "PI").has_value();
    const bool piRead = ReadWith(file, "PI", &ParseRdsPi, read.Pi, problem);
    ReadCheckedText(file, "PS", &CheckRdsPs, read.Ps, problem);
    ReadCheckedText(file, "RT", &CheckRdsRt, read.Rt, problem);
    read.RtFile = file.ReadString(kRdsSection, "RTFile", defaults.RtFile);
    ReadWith(file, "PTY", &ParseRdsPty, read.Pty, problem);
    read.Tp = ReadSwitch(file, kRdsSection, "TP", problem).value_or(defaults.Tp);
    read.Ta = ReadSwitch(file, kRdsSection, "TA", problem).value_or(defaults.Ta);
    read.Ct = ReadSwitch(file, kRdsSection, "CT", problem).value_or(defaults.Ct);
    ReadWith(file, "Level", &ParseRdsLevelPercent, read.LevelTenths, problem);
    ReadWith(file, "AF", &ParseRdsAfList, read.AfTenths, problem);
    ReadWith(file, "ECC", &ParseRdsEcc, read.Ecc, problem);
    // The file can ask for tags read from the text; tags set by hand are a
    // playout system's, for the text it sends, and are not kept.
    const std::optional<bool> rtPlus = ReadSwitch(file, kRdsSection, "RTPlus", problem);
    if (rtPlus)
        read.RtPlus = *rtPlus ? TRdsRtPlusMode::FromText : TRdsRtPlusMode::Off;

    const std::optional<bool> enabled = ReadSwitch(file, kRdsSection, "Enabled", problem);
    const bool wanted = enabled.value_or(piPresent || defaults.On);
    // Without a PI of its own the file can only lean on the defaults' one.
    const bool piKnown = piRead || (!piPresent && defaults.On);
    if (wanted && !piPresent && !piKnown)
        Report(problem, kRdsSection, "PI",
               "missing, so RDS stays off (1 to 4 hexadecimal digits, such as C201)");
    read.On = wanted && piKnown;
    return read;
}

bool WriteRdsRecord(TProfileFile& file, const TRdsSettings& settings) {
    for (const TRdsKey& key : RdsKeys()) {
        if (key.OnlyWhenSet && !key.Differs(settings, TRdsSettings{}))
            continue;
        if (!file.WriteString(kRdsSection, key.Name, key.Text(settings)))
            return false;
    }
    return true;
}

bool WriteRdsRecordChanges(TProfileFile& file, const TRdsSettings& settings,
                           const TRdsSettings& asRead) {
    bool anyChange = false;
    for (const TRdsKey& key : RdsKeys()) anyChange = anyChange || key.Differs(settings, asRead);
    if (!anyChange)
        return true;
    for (const TRdsKey& key : RdsKeys()) {
        const std::string name = key.Name;
        const bool needed =
            name == "Enabled" || (name == "PI" && settings.On) || key.Differs(settings, asRead);
        if (needed && !file.WriteString(kRdsSection, name, key.Text(settings)))
            return false;
    }
    return true;
}

bool ReadPreciseCarriers(const TProfileFile& file, bool fallback, std::string& problem) {
    return ReadSwitch(file, kSignalSection, "PreciseCarriers", problem).value_or(fallback);
}

bool WritePreciseCarriers(TProfileFile& file, bool precise) {
    return file.WriteBool(kSignalSection, "PreciseCarriers", precise);
}

TSignalStages ReadSignalStages(const TProfileFile& file, const TSignalStages& fallback,
                               std::string& problem) {
    TSignalStages read;
    read.ProtectionFilter = ReadSwitch(file, kSignalSection, "ProtectionFilter", problem)
                                .value_or(fallback.ProtectionFilter);
    read.PeakControl =
        ReadSwitch(file, kSignalSection, "PeakControl", problem).value_or(fallback.PeakControl);
    read.MpxPowerLimit = ReadSwitch(file, kSignalSection, "MpxPowerLimit", problem)
                             .value_or(fallback.MpxPowerLimit);
    read.MpxPowerThresholdTenths = fallback.MpxPowerThresholdTenths;
    if (const auto text = PresentValue(file, kSignalSection, "MpxPowerThreshold")) {
        const TMpxThreshold threshold = ParseMpxThreshold(*text);
        if (threshold.Error.empty())
            read.MpxPowerThresholdTenths = threshold.Tenths;
        else
            Report(problem, kSignalSection, "MpxPowerThreshold", threshold.Error);
    }
    return read;
}

bool WriteSignalStageChanges(TProfileFile& file, const TSignalStages& stages,
                             const TSignalStages& asRead) {
    if (stages.ProtectionFilter != asRead.ProtectionFilter &&
        !file.WriteBool(kSignalSection, "ProtectionFilter", stages.ProtectionFilter))
        return false;
    if (stages.PeakControl != asRead.PeakControl &&
        !file.WriteBool(kSignalSection, "PeakControl", stages.PeakControl))
        return false;
    if (stages.MpxPowerLimit != asRead.MpxPowerLimit &&
        !file.WriteBool(kSignalSection, "MpxPowerLimit", stages.MpxPowerLimit))
        return false;
    return stages.MpxPowerThresholdTenths == asRead.MpxPowerThresholdTenths ||
           file.WriteString(kSignalSection, "MpxPowerThreshold",
                            MpxThresholdText(stages.MpxPowerThresholdTenths));
}

std::string RdsLevelText(int tenths) {
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0)
        text += "." + std::to_string(tenths % 10);
    return text;
}

}  // namespace quorvel
