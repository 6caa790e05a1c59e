#include "window/InterruptionCaption.h"

#include <cstdio>

namespace quorvel {
namespace {

std::string GroupedDigits(uint64_t number, const std::string& separator) {
    const std::string digits = std::to_string(number);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped += separator;
        }
        grouped += digits[i];
    }
    return grouped;
}

std::string ClockText(const TClockTime& time) {
    char text[40];  // room for any int, though a time of day needs 8
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.Hour, time.Minute, time.Second);
    return text;
}

}  // namespace

std::string InterruptionCaption(uint64_t interruptions, const TClockTime& last,
                                const std::string& groupSeparator) {
    if (interruptions == 0) {
        return "No interruption";
    }
    const char* noun = interruptions == 1 ? " interruption" : " interruptions";
    return GroupedDigits(interruptions, groupSeparator) + noun + ", last " + ClockText(last);
}

}  // namespace quorvel
