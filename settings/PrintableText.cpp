#include "settings/PrintableText.h"

#include <cstdint>
#include <cstdio>

namespace quorvel {
namespace {

std::string Escaped(unsigned char byte) {
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    return text;
}

// The length of the well-formed UTF-8 sequence at `at` for a character that
// prints (none of the C1 controls U+0080 .. U+009F); 0 when there is none.
std::size_t PrintableSequence(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // Lead bytes that begin a sequence of 2, 3 or 4 bytes, the bits of the
    // code point they carry, and the smallest code point of that length.
    struct TLead {
        unsigned char First, Last;
        std::size_t Length;
        unsigned char Bits;
        uint32_t Least;
    };
    constexpr TLead kLeads[] = {
        {0xC2, 0xDF, 2, 0x1F, 0x80}, {0xE0, 0xEF, 3, 0x0F, 0x800}, {0xF0, 0xF4, 4, 0x07, 0x10000}};
    const TLead* match = nullptr;
    for (const TLead& candidate : kLeads) {
        if (lead >= candidate.First && lead <= candidate.Last) {
            match = &candidate;
        }
    }
    if (!match) {
        return 0;
    }
    const std::size_t length = match->Length;
    const uint32_t least = match->Least;
    uint32_t code = lead & match->Bits;
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (code < least || code > 0x10FFFF || surrogate || code < 0xA0) {
        return 0;
    }
    return length;
}

}  // namespace

std::string PrintableText(const std::string& text) {
    std::string printable;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead >= 0x20 && lead < 0x7F) {
            printable += text[at++];
            continue;
        }
        const std::size_t length = PrintableSequence(text, at);
        if (length == 0) {
            printable += Escaped(lead);
            ++at;
            continue;
        }
        printable.append(text, at, length);
        at += length;
    }
    return printable;
}

}  // namespace quorvel
