#include "settings/ProfileFile.h"

#include <vector>

#include "settings/ProfileStorage.h"

namespace quorvel {
namespace {

// One line of the file as it stands, with its own line end ("", "\n" or "\r\n"),
// so that a rewrite reproduces every untouched line byte for byte.
struct TLine {
    std::string Text;
    std::string End;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string Trim(const std::string& s) {
    std::size_t first = 0;
    std::size_t last = s.size();
    while (first < last && IsBlank(s[first])) {
        ++first;
    }
    while (last > first && IsBlank(s[last - 1])) {
        --last;
    }
    return s.substr(first, last - first);
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::vector<TLine> SplitLines(const std::string& content) {
    std::vector<TLine> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t newline = content.find('\n', start);
        if (newline == std::string::npos) {
            lines.push_back({content.substr(start), ""});
            break;
        }
        std::size_t textEnd = newline;
        if (textEnd > start && content[textEnd - 1] == '\r') {
            --textEnd;
        }
        lines.push_back({content.substr(start, textEnd - start),
                         content.substr(textEnd, newline + 1 - textEnd)});
        start = newline + 1;
    }
    return lines;
}

// The name of a "[Section]" line, or nullopt for any other line.
std::optional<std::string> SectionName(const std::string& text) {
    std::string t = Trim(text);
    if (t.empty() || t[0] != '[') {
        return std::nullopt;
    }
    std::size_t close = t.find(']');
    return Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

// The key of a "key=value" line, or nullopt for a line that holds none.
std::optional<std::string> KeyName(const std::string& text) {
    std::string t = Trim(text);
    if (t.empty() || t[0] == ';') {
        return std::nullopt;
    }
    std::size_t equals = text.find('=');
    if (equals == std::string::npos) {
        return std::nullopt;
    }
    return Trim(text.substr(0, equals));
}

// Where a section lies: the header line and one past its last line.
struct TSectionRange {
    std::size_t Header;
    std::size_t End;
};

std::optional<TSectionRange> FindSection(const std::vector<TLine>& lines,
                                         const std::string& section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto name = SectionName(lines[i].Text);
        if (name && SameName(*name, section)) {
            std::size_t end = i + 1;
            while (end < lines.size() && !SectionName(lines[end].Text)) {
                ++end;
            }
            return TSectionRange{i, end};
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> FindKey(const std::vector<TLine>& lines, TSectionRange range,
                                   const std::string& key) {
    for (std::size_t i = range.Header + 1; i < range.End; ++i) {
        auto name = KeyName(lines[i].Text);
        if (name && SameName(*name, key)) {
            return i;
        }
    }
    return std::nullopt;
}

const std::string kByteOrderMark = "\xEF\xBB\xBF";

// Editors that save UTF-8 may put the mark first; it belongs to no line.
std::string StripByteOrderMark(std::string& content) {
    if (content.rfind(kByteOrderMark, 0) == 0) {
        content.erase(0, kByteOrderMark.size());
        return kByteOrderMark;
    }
    return {};
}

// A value or name may not run over its line: it ends before a line end (LF,
// or CR LF). A bare CR stays, since lines end at LF only; one at the very end
// would read as part of the line end and goes.
std::string OneLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

std::optional<std::string> ValueIn(std::string content, const std::string& section,
                                   const std::string& key) {
    StripByteOrderMark(content);
    std::vector<TLine> lines = SplitLines(content);
    auto range = FindSection(lines, section);
    if (!range) {
        return std::nullopt;
    }
    auto index = FindKey(lines, *range, key);
    if (!index) {
        return std::nullopt;
    }
    const std::string& text = lines[*index].Text;
    std::string value = Trim(text.substr(text.find('=') + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    if (value.size() > kProfileTextMax) {
        value.resize(kProfileTextMax);
    }
    return value;
}

// `content` with one key set: its line changed, or added (with the section
// when that is missing); every other line stays byte for byte.
std::string WithValue(std::string content, const std::string& section, const std::string& key,
                      const std::string& value) {
    // The mark stays where it was, and the lines after it are matched as read.
    const std::string mark = StripByteOrderMark(content);
    std::vector<TLine> lines = SplitLines(content);
    // New lines follow the file's own line ends.
    std::string newline = (!lines.empty() && lines[0].End == "\r\n") ? "\r\n" : "\n";
    std::string safeKey = OneLine(key);
    std::string safeValue = OneLine(value);

    auto range = FindSection(lines, section);
    if (range) {
        auto index = FindKey(lines, *range, key);
        if (index) {
            // Keep the key as the file spells it; only the value changes.
            std::string& text = lines[*index].Text;
            text = Trim(text.substr(0, text.find('='))) + "=" + safeValue;
        } else {
            // After the section's last non-blank line, before the blank lines
            // that separate it from the next section.
            std::size_t after = range->End;
            while (after > range->Header + 1 && Trim(lines[after - 1].Text).empty()) {
                --after;
            }
            if (lines[after - 1].End.empty()) {
                lines[after - 1].End = newline;
            }
            lines.insert(lines.begin() + std::ptrdiff_t(after),
                         TLine{safeKey + "=" + safeValue, newline});
        }
    } else {
        if (!lines.empty() && lines.back().End.empty()) {
            lines.back().End = newline;
        }
        lines.push_back({"[" + OneLine(section) + "]", newline});
        lines.push_back({safeKey + "=" + safeValue, newline});
    }

    std::string updated = mark;
    for (const TLine& line : lines) {
        updated += line.Text;
        updated += line.End;
    }
    return updated;
}

// The file's content as a rewrite starts from it: nullopt when it cannot be
// read, as a rewrite would then lose what it holds.
std::optional<std::string> RewritableContent(const std::string& target) {
    TProfileText file = ReadProfileText(target);
    if (file.State != TProfileFileState::Readable && file.State != TProfileFileState::Missing) {
        return std::nullopt;
    }
    return std::move(file.Content);
}

}  // namespace

std::optional<std::string> TProfileFile::ReadValue(const std::string& section,
                                                   const std::string& key) const {
    if (record_) {
        return ValueIn(*record_, section, key);
    }
    TProfileText file = ReadProfileText(path_);
    if (file.State != TProfileFileState::Readable) {
        return std::nullopt;
    }
    return ValueIn(std::move(file.Content), section, key);
}

TProfileFileState TProfileFile::State() const {
    return ReadProfileText(path_).State;
}

std::string TProfileFile::ReadString(const std::string& section, const std::string& key,
                                     const std::string& fallback) const {
    return ReadValue(section, key).value_or(fallback);
}

int32_t TProfileFile::ReadInteger(const std::string& section, const std::string& key,
                                  int32_t fallback) const {
    auto value = ReadValue(section, key);
    if (!value) {
        return fallback;
    }
    return ParseProfileInteger(*value).value_or(fallback);
}

bool TProfileFile::ReadBool(const std::string& section, const std::string& key,
                            bool fallback) const {
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

bool TProfileFile::WriteString(const std::string& section, const std::string& key,
                               const std::string& value) {
    if (record_) {
        *record_ = WithValue(std::move(*record_), section, key, value);
        return true;
    }
    // Through a symbolic link to the file it leads to; the link stays a link.
    const std::string target = FollowLinks(path_);
    const std::optional<std::string> content = RewritableContent(target);
    return content && StoreProfileText(target, WithValue(*content, section, key, value));
}

bool TProfileFile::BeginRecord() {
    record_ = RewritableContent(FollowLinks(path_));
    return record_.has_value();
}

bool TProfileFile::SaveRecord() {
    if (!record_) {
        return false;
    }
    const std::string content = std::move(*record_);
    record_.reset();
    return StoreProfileText(FollowLinks(path_), content);
}

bool TProfileFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
    return WriteString(section, key, std::to_string(value));
}

bool TProfileFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    return WriteString(section, key, value ? "1" : "0");
}

std::optional<int32_t> ParseProfileInteger(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0) {
            return std::nullopt;
        }
        magnitude = magnitude * uint64_t(base) + uint64_t(digit);
        if (magnitude > 0xFFFFFFFFull) {
            return std::nullopt;
        }
    }
    if (base == 16) {
        uint32_t bits = uint32_t(magnitude);
        if (negative) {
            bits = 0u - bits;
        }
        return int32_t(bits);
    }
    if (negative) {
        if (magnitude > 2147483648ull) {
            return std::nullopt;
        }
        return int32_t(-int64_t(magnitude));
    }
    if (magnitude > 2147483647ull) {
        return std::nullopt;
    }
    return int32_t(magnitude);
}

}  // namespace quorvel
