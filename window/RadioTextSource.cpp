/*
 * Reads a file's first line byte by byte and strips what surrounds the text, setting `text` only
 * on success and `error` only on failure; an empty file succeeds with an empty text.
 */
#include "window/RadioTextSource.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace quorvel {
namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
// Far more than 64 characters of four UTF-8 bytes each: a file that is no
// text at all is not read to its end.
constexpr std::size_t kMostBytesRead = 4096;

std::string CannotRead(const std::string& path, const std::string& why) {
    return "cannot read '" + path + "': " + why;
}

}  // namespace

bool ReadRadioTextSource(const std::string& path, std::string& text, std::string& error) {
    std::error_code ec;
    // On some systems fopen opens a folder and only the later read fails, so folders are refused
    // first. An error of this check itself is left for fopen to report.
    if (std::filesystem::is_directory(path, ec)) {
        error = CannotRead(path, "it is a folder");
        return false;
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                               &std::fclose);
    if (!file) {
        error = CannotRead(path, std::strerror(errno));
        return false;
    }
    std::string line;
    // The size is tested first so that no byte is fetched beyond the limit; c is an int to keep
    // EOF apart from byte 0xFF.
    for (int c; line.size() < kMostBytesRead && (c = std::fgetc(file.get())) != EOF && c != '\n';)
        line.push_back(static_cast<char>(c));
    if (std::ferror(file.get())) {
        error = CannotRead(path, std::strerror(errno));
        return false;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.rfind(kByteOrderMark, 0) == 0)
        line.erase(0, std::strlen(kByteOrderMark));
    text = line;
    return true;
}

}  // namespace quorvel
