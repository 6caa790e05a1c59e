#include "tools/run/RunSettings.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <map>

namespace quorvel {

namespace {

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A text value as the profile functions return it: without surrounding blanks
// or one pair of enclosing quotes.
std::string TextValue(const std::string& raw) {
    std::string value = Trim(raw);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value.substr(0, 2047);
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

}  // namespace

std::optional<int> ParseSettingsInteger(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    int base = 10;
    if (text.compare(at, 2, "0x") == 0 || text.compare(at, 2, "0X") == 0) {
        base = 16;
        at += 2;
    } else if (at < text.size() && (text[at] == '$' || text[at] == 'x' || text[at] == 'X')) {
        base = 16;
        at += 1;
    }
    if (at >= text.size())
        return std::nullopt;
    int64_t value = 0;
    for (; at < text.size(); ++at) {
        const int digit = DigitValue(text[at]);
        if (digit >= base)
            return std::nullopt;
        value = value * base + digit;
        if (value > (int64_t{1} << 32))
            return std::nullopt;
    }
    if (negative)
        value = -value;
    // Hexadecimal may spell the 32-bit pattern of a negative number.
    if (base == 16 && !negative && value > INT32_MAX && value <= UINT32_MAX)
        value -= int64_t{1} << 32;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<int>(value);
}

bool ReadSettingsFile(const std::string& path, TRunSettings& settings, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = "cannot read the settings file " + path;
        return false;
    }
    std::map<std::string, std::string> values;  // keys in lower case
    std::string line, section;
    for (int number = 1; std::getline(file, line); ++number) {
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#')
            continue;
        if (trimmed.front() == '[') {
            if (trimmed.back() != ']') {
                error = path + ":" + std::to_string(number) + ": section name without ']'";
                return false;
            }
            section = Lower(Trim(trimmed.substr(1, trimmed.size() - 2)));
            continue;
        }
        const auto equals = trimmed.find('=');
        if (equals == std::string::npos) {
            error = path + ":" + std::to_string(number) +
                    ": neither a section nor key=value: " + trimmed;
            return false;
        }
        const std::string key = Lower(Trim(trimmed.substr(0, equals)));
        // The first line of a key counts, as with the profile functions.
        if (section == "settings" && !values.count(key))
            values[key] = trimmed.substr(equals + 1);
    }

    auto integer = [&](const char* key, int& target) {
        const auto found = values.find(Lower(key));
        if (found == values.end())
            return;
        if (const auto parsed = ParseSettingsInteger(Trim(found->second)))
            target = *parsed;
    };
    auto boolean = [&](const char* key, bool& target) {
        int value = target ? 1 : 0;
        integer(key, value);
        target = value != 0;
    };
    auto text = [&](const char* key, std::string& target) {
        const auto found = values.find(Lower(key));
        if (found != values.end())
            target = TextValue(found->second);
    };
    integer("Top", settings.Top);
    integer("Left", settings.Left);
    text("InputDevice", settings.InputDevice);
    text("OutputDevice", settings.OutputDevice);
    integer("BufferSize", settings.BufferSize);
    settings.BufferSize = std::clamp(settings.BufferSize, kBufferSizeMin, kBufferSizeMax);
    integer("38kSignal", settings.Level38k);
    settings.Level38k = std::clamp(settings.Level38k, 0, kLevel38kMax);
    boolean("PreEmphasis", settings.PreEmphasis);
    boolean("PreEmpTime", settings.PreEmphasis50us);
    boolean("Clipper", settings.Clipper);
    boolean("CutOff", settings.CutOff);
    boolean("OutputPeak", settings.OutputPeak);
    return true;
}

}  // namespace quorvel
