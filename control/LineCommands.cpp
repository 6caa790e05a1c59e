#include "control/LineCommands.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <vector>

#include "control/RadioTextChange.h"
#include "signal/RdsRtPlus.h"
#include "signal/RdsText.h"

namespace quorvel {

namespace {

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The answer of a command that refused its value.
struct TRefusal {
    std::string Reason;
};

bool ParseSwitch(const std::string& value, bool& on, std::string& error) {
    const std::string v = Upper(Trimmed(value));
    if (v == "1" || v == "ON") {
        on = true;
    } else if (v == "0" || v == "OFF") {
        on = false;
    } else {
        error = "'" + value + "' is no switch (1, 0, ON or OFF)";
        return false;
    }
    return true;
}

bool ParseText(const std::string& value, size_t characters, const char* name, std::string& text,
               std::string& error) {
    const size_t count = RdsCharacters(value).size();
    if (count > characters) {
        error = std::string(name) + " holds " + std::to_string(characters) + " characters, not " +
                std::to_string(count);
        return false;
    }
    text = value;
    return true;
}

// "TYPE,START,LENGTH[,TYPE,START,LENGTH]", each a whole number.
bool ParseTags(const std::string& value, std::array<TRdsRtPlusTag, 2>& tags, std::string& error) {
    std::vector<int> numbers;
    std::string item;
    const std::string form = "'" + value + "' is no list of tags (TYPE,START,LENGTH, once or twice)";
    for (size_t i = 0; i <= value.size(); ++i) {
        if (i < value.size() && value[i] != ',') {
            if (!std::isdigit(static_cast<unsigned char>(value[i])) || item.size() == 2) {
                error = form;
                return false;
            }
            item += value[i];
            continue;
        }
        if (item.empty()) {
            error = form;
            return false;
        }
        numbers.push_back(std::stoi(item));
        item.clear();
    }
    if (numbers.size() != 3 && numbers.size() != 6) {
        error = form;
        return false;
    }
    tags = {};
    for (size_t t = 0; t < numbers.size() / 3; ++t) {
        const int type = numbers[3 * t], start = numbers[3 * t + 1], length = numbers[3 * t + 2];
        if (type > 63 || start > 63 || length < 1 || length > 64) {
            error = "tag " + std::to_string(t + 1) +
                    ": type 0 to 63, start 0 to 63 and length 1 to 64";
            return false;
        }
        tags[t] = {static_cast<uint8_t>(type), static_cast<uint8_t>(start),
                   static_cast<uint8_t>(length)};
    }
    return true;
}

// Tags by hand must lie inside the text on air and fit their markers.
bool CheckTags(const std::array<TRdsRtPlusTag, 2>& tags, const TRdsSettings& settings,
               std::string& error) {
    const TRdsRadioText text = RdsRadioText(settings.Rt);
    const TRdsRtPlusItem item = RdsRtPlusFromTags(tags, text);
    for (size_t t = 0; t < 2; ++t) {
        if (tags[t].Type != 0 && item.Tags[t].Type == 0) {
            error = "tag " + std::to_string(t + 1) + " does not lie inside the RadioText's " +
                    std::to_string(RdsRadioTextCharacters(text)) + " characters" +
                    (t == 1 ? " or is longer than 32" : "");
            return false;
        }
    }
    return true;
}

bool SetRtPlus(const std::string& value, TRdsSettings& settings, std::string& error) {
    const std::string v = Upper(Trimmed(value));
    if (v == "OFF" || v == "0") {
        settings.RtPlus = TRdsRtPlusMode::Off;
        return true;
    }
    if (v == "TEXT") {
        settings.RtPlus = TRdsRtPlusMode::FromText;
        return true;
    }
    std::array<TRdsRtPlusTag, 2> tags{};
    if (!ParseTags(v, tags, error) || !CheckTags(tags, settings, error))
        return false;
    settings.RtPlus = TRdsRtPlusMode::Tags;
    settings.RtPlusTags = tags;
    return true;
}

// Each command: its name and how it sets its value on a copy of the settings.
using TSetter = std::function<bool(const std::string&, TRdsSettings&, std::string&)>;

const std::vector<std::pair<std::string, TSetter>>& Commands() {
    static const std::vector<std::pair<std::string, TSetter>> commands = {
        {"PI", [](auto& v, auto& s, auto& e) { return ParseRdsPi(std::string(Trimmed(v)), s.Pi, e); }},
        {"PS", [](auto& v, auto& s, auto& e) { return ParseText(v, 8, "PS", s.Ps, e); }},
        {"RT",
         [](auto& v, auto& s, auto& e) {
             std::string text;
             if (!ParseText(v, 64, "RT", text, e))
                 return false;
             ChangeRadioText(s, text);
             return true;
         }},
        {"PTY", [](auto& v, auto& s, auto& e) { return ParseRdsPty(std::string(Trimmed(v)), s.Pty, e); }},
        {"TP", [](auto& v, auto& s, auto& e) { return ParseSwitch(v, s.Tp, e); }},
        {"TA", [](auto& v, auto& s, auto& e) { return ParseSwitch(v, s.Ta, e); }},
        {"CT", [](auto& v, auto& s, auto& e) { return ParseSwitch(v, s.Ct, e); }},
        {"RDS", [](auto& v, auto& s, auto& e) { return ParseSwitch(v, s.On, e); }},
        {"LEVEL",
         [](auto& v, auto& s, auto& e) {
             return ParseRdsLevelPercent(std::string(Trimmed(v)), s.LevelTenths, e);
         }},
        {"AF", [](auto& v, auto& s, auto& e) { return ParseRdsAfList(v, s.AfTenths, e); }},
        {"ECC", [](auto& v, auto& s, auto& e) { return ParseRdsEcc(std::string(Trimmed(v)), s.Ecc, e); }},
        {"RTPLUS", SetRtPlus},
        {"RT+", SetRtPlus},
    };
    return commands;
}

const char* Switch(bool on) {
    return on ? "1" : "0";
}

}  // namespace

std::string RdsOnAirLine(const TRdsSettings& s) {
    std::string rtPlus = "OFF";
    if (s.RtPlus == TRdsRtPlusMode::FromText) {
        rtPlus = "TEXT";
    } else if (s.RtPlus == TRdsRtPlusMode::Tags) {
        rtPlus.clear();
        for (const TRdsRtPlusTag& t : s.RtPlusTags) {
            if (t.Type == 0)
                continue;
            if (!rtPlus.empty())
                rtPlus += ',';
            rtPlus += std::to_string(t.Type) + "," + std::to_string(t.Start) + "," +
                      std::to_string(t.Length);
        }
    }
    const std::string level = std::to_string(s.LevelTenths / 10) +
                              (s.LevelTenths % 10 ? "." + std::to_string(s.LevelTenths % 10) : "");
    return std::string("RDS=") + (s.On ? "ON" : "OFF") + " PI=" + RdsPiText(s.Pi) +
           " PTY=" + std::to_string(s.Pty) + " TP=" + Switch(s.Tp) + " TA=" + Switch(s.Ta) +
           " CT=" + Switch(s.Ct) + " LEVEL=" + level + " AF=" + RdsAfListText(s.AfTenths) +
           " ECC=" + RdsEccText(s.Ecc) + " RTPLUS=" + rtPlus + " PS=\"" + s.Ps + "\" RT=\"" +
           s.Rt + "\"";
}

std::string RunLineCommand(std::string_view line, TRdsControlTarget& target) {
    const std::string_view command = Trimmed(line);
    if (command.empty())
        return "";
    if (command == "?")
        return "OK " + RdsOnAirLine(target.Rds());
    const size_t equals = command.find('=');
    if (equals == std::string_view::npos)
        return "NO expected NAME=VALUE or ?";
    const std::string name = Upper(Trimmed(command.substr(0, equals)));
    // The value as typed after "=": a name may begin with a blank.
    const std::string value(line.substr(line.find('=') + 1));
    for (const auto& [known, set] : Commands()) {
        if (known != name)
            continue;
        TRdsSettings settings = target.Rds();
        std::string error;
        if (!set(value, settings, error))
            return "NO " + error;
        if (!(settings == target.Rds()))
            target.PutOnAir(settings, false);
        return "OK";
    }
    std::string shown = name.substr(0, 16);
    for (char& c : shown)
        if (!std::isprint(static_cast<unsigned char>(c)))
            c = '?';
    return "NO unknown command '" + shown + "'";
}

}  // namespace quorvel
