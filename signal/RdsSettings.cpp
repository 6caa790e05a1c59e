#include "signal/RdsSettings.h"

#include <cctype>
#include <cstdio>

#include "signal/DecimalTenths.h"
#include "signal/RdsText.h"

namespace quorvel {

namespace {

bool IsHexDigits(const std::string& s) {
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return !s.empty();
}

}  // namespace

bool ParseRdsPi(const std::string& text, uint16_t& pi, std::string& error) {
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.erase(0, 2);
    if (digits.size() > 4 || !IsHexDigits(digits)) {
        error = "'" + text + "' is no PI code (1 to 4 hexadecimal digits, such as C201)";
        return false;
    }
    pi = static_cast<uint16_t>(std::stoul(digits, nullptr, 16));
    return true;
}

bool ParseRdsPty(const std::string& text, int& pty, std::string& error) {
    int tenths = 0;
    std::string why;
    if (text.find('.') != std::string::npos || !ParseDecimalTenths(text, 310, tenths, why)) {
        error = "'" + text + "' is no programme type (a whole number from 0 to 31)";
        return false;
    }
    pty = tenths / 10;
    return true;
}

bool ParseRdsLevelPercent(const std::string& text, int& tenths, std::string& error) {
    std::string why;
    if (!ParseDecimalTenths(text, TRdsSettings::kMaxLevelTenths, tenths, why)) {
        error = "'" + text + "' " + why + " (RDS level: 0 to 10 % in steps of 0.1)";
        return false;
    }
    return true;
}

bool ParseRdsAfList(const std::string& text, std::vector<int>& tenths, std::string& error) {
    std::vector<int> list;
    std::string item;
    auto take = [&]() {
        if (item.empty())
            return true;
        int value = 0;
        std::string why;
        if (!ParseDecimalTenths(item, TRdsSettings::kHighestAfTenths, value, why) ||
            value < TRdsSettings::kLowestAfTenths) {
            error = "'" + item + "' is no alternative frequency (87.6 to 107.9 MHz in steps of 0.1)";
            return false;
        }
        list.push_back(value);
        item.clear();
        return true;
    };
    for (char c : text) {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!take())
                return false;
        } else {
            item += c;
        }
    }
    if (!take())
        return false;
    if (list.size() > TRdsSettings::kMaxAlternativeFrequencies) {
        error = "an AF list holds at most 25 frequencies, not " + std::to_string(list.size());
        return false;
    }
    tenths = std::move(list);
    return true;
}

std::string RdsAfListText(const std::vector<int>& tenths) {
    std::string text;
    for (int t : tenths) {
        if (!text.empty())
            text += ',';
        text += std::to_string(t / 10) + "." + std::to_string(t % 10);
    }
    return text;
}

bool ParseRdsEcc(const std::string& text, uint8_t& ecc, std::string& error) {
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.erase(0, 2);
    if (digits.size() > 2 || !IsHexDigits(digits)) {
        error = "'" + text + "' is no extended country code (1 or 2 hexadecimal digits, such as E0)";
        return false;
    }
    ecc = static_cast<uint8_t>(std::stoul(digits, nullptr, 16));
    return true;
}

std::string RdsEccText(uint8_t ecc) {
    if (ecc == 0)
        return "0";
    char text[4];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(ecc));
    return text;
}

std::string RdsPiText(uint16_t pi) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(pi));
    return text;
}

int RdsCharacterCount(const std::string& utf8) {
    return static_cast<int>(RdsCharacters(utf8).size());
}

namespace {

// A refused text as a message quotes it: whole up to the length of a
// RadioText, else its first 64 characters and "...", so that a stray line of
// hundreds of characters does not fill an events log; the count says the rest.
std::string QuotedStart(const std::string& utf8) {
    size_t characters = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const bool starts = (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80;
        if (starts && ++characters > static_cast<size_t>(kRdsRtMaxCharacters))
            return "\"" + utf8.substr(0, i) + "...\"";
    }
    return "\"" + utf8 + "\"";
}

bool CheckLength(const std::string& text, int most, const char* what, std::string& error) {
    const int count = RdsCharacterCount(text);
    if (count <= most)
        return true;
    error = QuotedStart(text) + " has " + std::to_string(count) + " characters; " + what +
            " has at most " + std::to_string(most);
    return false;
}

}  // namespace

bool CheckRdsPs(const std::string& text, std::string& error) {
    return CheckLength(text, kRdsPsMaxCharacters, "a programme service name (PS)", error);
}

bool CheckRdsRt(const std::string& text, std::string& error) {
    return CheckLength(text, kRdsRtMaxCharacters, "a RadioText", error);
}

TRdsOptionKind RdsOptionKind(const std::string& option) {
    if (option == "--rds-tp" || option == "--rds-ta" || option == "--rds-ct" ||
        option == "--rds-rt-plus")
        return TRdsOptionKind::Flag;
    if (option == "--rds-pi" || option == "--rds-ps" || option == "--rds-rt" ||
        option == "--rds-rt-file" || option == "--rds-pty" || option == "--rds-level" ||
        option == "--rds-af" || option == "--rds-ecc")
        return TRdsOptionKind::WithValue;
    return TRdsOptionKind::NotRds;
}

bool ApplyRdsOption(const std::string& option, const std::string& value, TRdsSettings& settings,
                    std::string& error) {
    if (option == "--rds-pi") {
        if (!ParseRdsPi(value, settings.Pi, error))
            return false;
        settings.On = true;
    } else if (option == "--rds-ps") {
        if (!CheckRdsPs(value, error))
            return false;
        settings.Ps = value;
    } else if (option == "--rds-rt") {
        if (!CheckRdsRt(value, error))
            return false;
        settings.Rt = value;
    } else if (option == "--rds-rt-file") {
        settings.RtFile = value;
    } else if (option == "--rds-pty") {
        return ParseRdsPty(value, settings.Pty, error);
    } else if (option == "--rds-level") {
        return ParseRdsLevelPercent(value, settings.LevelTenths, error);
    } else if (option == "--rds-af") {
        return ParseRdsAfList(value, settings.AfTenths, error);
    } else if (option == "--rds-ecc") {
        return ParseRdsEcc(value, settings.Ecc, error);
    } else if (option == "--rds-rt-plus") {
        settings.RtPlus = TRdsRtPlusMode::FromText;
    } else if (option == "--rds-tp") {
        settings.Tp = true;
    } else if (option == "--rds-ta") {
        settings.Ta = true;
    } else if (option == "--rds-ct") {
        settings.Ct = true;
    } else {
        error = "unknown option " + option;
        return false;
    }
    return true;
}

const char* const kRdsOptionsUsage =
    "RDS (off unless --rds-pi is given):\n"
    "  --rds-pi HEX        programme identification, 1 to 4 hex digits; turns RDS on\n"
    "  --rds-ps TEXT       programme service name, at most 8 characters\n"
    "  --rds-rt TEXT       RadioText, at most 64 characters\n"
    "  --rds-rt-file PATH  RadioText from the first line of a text file (quorvel-run\n"
    "                      reads it again whenever it changes)\n"
    "  --rds-pty N         programme type 0 .. 31 (default 0)\n"
    "  --rds-tp            traffic programme flag\n"
    "  --rds-ta            traffic announcement flag\n"
    "  --rds-ct            clock time once a minute from the system clock\n"
    "  --rds-level PERCENT level of the 57 kHz subcarrier, 0 to 10 % of full scale\n"
    "                      in steps of 0.1 (default 4)\n"
    "  --rds-af LIST       alternative frequencies in MHz, such as 98.1,104.7 (at most 25)\n"
    "  --rds-ecc HEX       extended country code, such as E0\n"
    "  --rds-rt-plus       RadioText+ tags for artist and title of an \"ARTIST - TITLE\"\n"
    "                      RadioText\n";

}  // namespace quorvel
