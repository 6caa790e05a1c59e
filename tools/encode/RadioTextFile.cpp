/*
 * Chooses the RadioText and, when the settings name a file, reads it. ResolveRadioText hands on
 * the option's text or calls ReadRadioTextFile, which collects bytes up to the first line feed and
 * then trims both ends. An empty file is no error and gives an empty text.
 */
#include "tools/encode/RadioTextFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "signal/RdsSettings.h"

namespace quorvel {

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
// Far more than 64 characters of four UTF-8 bytes each: a file that is no
// text at all is not read to its end.
constexpr size_t kMostBytesRead = 4096;

std::string CannotRead(const std::string& path, const std::string& why) {
    return "--rds-rt-file: cannot read '" + path + "': " + why;
}

}  // namespace

bool ReadRadioTextFile(const std::string& path, std::string& text, std::string& error) {
    std::error_code ec;
    // On Linux fopen can open a folder for reading, and the failure would come only with the first
    // read.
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
    text.clear();
    // c is an int so that EOF stays distinct from the byte 0xFF.
    for (int c; text.size() < kMostBytesRead && (c = std::fgetc(file.get())) != EOF && c != '\n';)
        text.push_back(static_cast<char>(c));
    if (std::ferror(file.get())) {
        error = CannotRead(path, std::strerror(errno));
        return false;
    }
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    // rfind from position 0 can match only at the very start.
    if (text.rfind(kByteOrderMark, 0) == 0)
        text.erase(0, std::strlen(kByteOrderMark));
    return true;
}

bool ResolveRadioText(const TRdsSettings& settings, std::string& text, std::string& error) {
    if (settings.RtFile.empty()) {
        text = settings.Rt;
        return true;
    }
    return ReadRadioTextFile(settings.RtFile, text, error);
}

}  // namespace quorvel
