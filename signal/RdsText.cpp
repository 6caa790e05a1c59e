#include "signal/RdsText.h"

namespace quorvel {

namespace {

// The character each table byte stands for (Unicode code point; 0: none).
// 0x20 .. 0x7D is ASCII but for four places: the table has the currency sign,
// a horizontal bar, a double vertical line and an overline where ASCII has
// '$', '^', '`' and '~' (the dollar sign is at 0xAB).
constexpr char32_t kUpperHalf[128] = {
    // 0x80
    U'á', U'à', U'é', U'è', U'í', U'ì', U'ó', U'ò', U'ú', U'ù', U'Ñ', U'Ç', U'Ş', U'ß', U'¡', U'Ĳ',
    // 0x90
    U'â', U'ä', U'ê', U'ë', U'î', U'ï', U'ô', U'ö', U'û', U'ü', U'ñ', U'ç', U'ş', U'ğ', U'ı', U'ĳ',
    // 0xA0
    U'ª', U'α', U'©', U'‰', U'Ğ', U'ě', U'ň', U'ő', U'π', U'€', U'£', U'$', U'←', U'↑', U'→', U'↓',
    // 0xB0
    U'º', U'¹', U'²', U'³', U'±', U'İ', U'ń', U'ű', U'µ', U'¿', U'÷', U'°', U'¼', U'½', U'¾', U'§',
    // 0xC0
    U'Á', U'À', U'É', U'È', U'Í', U'Ì', U'Ó', U'Ò', U'Ú', U'Ù', U'Ř', U'Č', U'Š', U'Ž', U'Đ', U'Ŀ',
    // 0xD0
    U'Â', U'Ä', U'Ê', U'Ë', U'Î', U'Ï', U'Ô', U'Ö', U'Û', U'Ü', U'ř', U'č', U'š', U'ž', U'đ', U'ŀ',
    // 0xE0
    U'Ã', U'Å', U'Æ', U'Œ', U'ŷ', U'Ý', U'Õ', U'Ø', U'Þ', U'Ŋ', U'Ŕ', U'Ć', U'Ś', U'Ź', U'Ŧ', U'ð',
    // 0xF0
    U'ã', U'å', U'æ', U'œ', U'ŵ', U'ý', U'õ', U'ø', U'þ', U'ŋ', U'ŕ', U'ć', U'ś', U'ź', U'ŧ', 0,
};

char32_t CodePointOf(uint8_t code) {
    switch (code) {
        case 0x24: return U'¤';
        case 0x5E: return U'―';
        case 0x60: return U'‖';
        case 0x7E: return U'¯';
        default: break;
    }
    if (code >= 0x20 && code <= 0x7D)
        return code;
    if (code >= 0x80)
        return kUpperHalf[code - 0x80];
    return 0;
}

uint8_t CodeOf(char32_t c) {
    for (int code = 0x20; code <= 0xFF; ++code)
        if (CodePointOf(static_cast<uint8_t>(code)) == c)
            return static_cast<uint8_t>(code);
    return kRdsSpace;
}

// Decodes one UTF-8 sequence at `i`, moving `i` past it; an invalid sequence
// yields 0 and moves one byte on.
char32_t NextCodePoint(const std::string& s, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t lead = byte(i);
    int length = 0;
    char32_t c = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        c = lead & 0x07;
    } else {
        ++i;
        return 0;
    }
    if (i + length > s.size()) {
        ++i;
        return 0;
    }
    for (int k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0;
        }
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms and surrogates are no characters.
    static constexpr char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        ++i;
        return 0;
    }
    i += length;
    return c;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::vector<uint8_t> RdsCharacters(const std::string& utf8) {
    std::vector<uint8_t> codes;
    for (size_t i = 0; i < utf8.size();) {
        const char32_t c = NextCodePoint(utf8, i);
        codes.push_back(c == 0 ? kRdsSpace : CodeOf(c));
    }
    return codes;
}

std::string RdsCharacterUtf8(uint8_t code) {
    std::string text;
    if (const char32_t c = CodePointOf(code))
        AppendUtf8(text, c);
    return text;
}

std::array<uint8_t, 8> RdsServiceName(const std::string& utf8) {
    std::array<uint8_t, 8> name;
    name.fill(kRdsSpace);
    const std::vector<uint8_t> codes = RdsCharacters(utf8);
    for (size_t i = 0; i < name.size() && i < codes.size(); ++i) name[i] = codes[i];
    return name;
}

TRdsRadioText RdsRadioText(const std::string& utf8) {
    TRdsRadioText text;
    text.Characters.fill(kRdsSpace);
    std::vector<uint8_t> codes = RdsCharacters(utf8);
    // Line breaks and tabs of a text file are no table characters: spaces.
    if (codes.size() > text.Characters.size())
        codes.resize(text.Characters.size());
    while (!codes.empty() && codes.back() == kRdsSpace) codes.pop_back();
    if (codes.empty())
        return text;
    for (size_t i = 0; i < codes.size(); ++i) text.Characters[i] = codes[i];
    size_t length = codes.size();
    if (length < text.Characters.size())
        text.Characters[length++] = kRdsEndOfText;
    text.Length = static_cast<uint8_t>((length + 3) / 4 * 4);
    return text;
}

}  // namespace quorvel
