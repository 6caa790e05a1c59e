/*
 * Splits the text at its first point, then checks digits, step and range in that order, so the
 * earliest failed check picks the reason. A failure leaves tenths untouched; success leaves why
 * untouched.
 */
#include "signal/DecimalTenths.h"

#include <cctype>
#include <cstdint>

namespace quorvel {

namespace {

bool IsDigits(const std::string& s) {
    if (s.empty())
        return false;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

}  // namespace

bool ParseDecimalTenths(const std::string& text, int maxTenths, int& tenths, std::string& why) {
    std::string body = text;
    const bool negative = !body.empty() && body[0] == '-';
    if (negative)
        body.erase(0, 1);

    const size_t dot = body.find('.');
    const std::string whole = body.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : body.substr(dot + 1);
    // An empty half fails too, so "5." and ".5" are refused, and a second point lands in the
    // fraction and fails there.
    if (!IsDigits(whole) || (dot != std::string::npos && !IsDigits(fraction))) {
        why = "is not a number";
        return false;
    }
    // Steps of 0.1: a second decimal is only allowed as a trailing zero ("86.50").
    if (fraction.size() > 1 && fraction.find_first_not_of('0', 1) != std::string::npos) {
        why = "is finer than a step of 0.1";
        return false;
    }
    // Leading zeros are harmless; a long number only needs to be known as too large.
    const size_t firstSignificant = whole.find_first_not_of('0');
    const std::string significant =
        firstSignificant == std::string::npos ? "0" : whole.substr(firstSignificant);
    // Ten or more significant digits keep this too-large value unconverted. Nine digits can reach
    // 9999999999 tenths, hence 64 bits; "86.5" gives 86 * 10 + 5 = 865.
    int64_t value = int64_t{maxTenths} + 1;
    if (significant.size() <= 9)
        value = std::stoll(significant) * 10 + (fraction.empty() ? 0 : fraction[0] - '0');
    // "-0.0" passes as 0.
    if ((negative && value != 0) || value > maxTenths) {
        why = "is out of range";
        return false;
    }
    tenths = static_cast<int>(value);
    return true;
}

}  // namespace quorvel
