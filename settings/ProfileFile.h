#pragma once
// Reader and writer of the settings file in the classic INI profile form:
// "[Section]" lines, "key=value" lines, section and key names matched without
// regard to letter case. Outside a record (below) every call opens the file
// afresh: nothing is cached between calls, so a file the user edits while the
// program runs is read and rewritten as it now stands.
//
// A write changes exactly one key's line (or adds it, and the section and the
// file when they are missing) and leaves every other line byte for byte; a
// UTF-8 byte-order mark in front stays. Between BeginRecord and SaveRecord the
// writes change the content in memory only, so that a whole record reaches the
// disk in one save and a crash leaves the old file or the new one, never a mix.
// How the file is replaced (crash-safe where the folder allows it, through
// symbolic links) is ProfileStorage.h's.
//
// Only a plain file of at most kProfileFileMaxBytes is read; anything else
// reads as a missing file and is not written.

#include <cstdint>
#include <optional>
#include <string>

#include "settings/ProfileStorage.h"

namespace quorvel {

// Longest text a read returns, as the classic profile functions do with their
// 2048-character buffer.
constexpr std::size_t kProfileTextMax = 2047;

class TProfileFile {
  public:
    explicit TProfileFile(std::string path) : path_(std::move(path)) {}

    const std::string& Path() const { return path_; }
    // Whether the file can be read at all, and if not, why.
    TProfileFileState State() const;

    // The value of the first matching key of the first matching section, without
    // surrounding blanks and without one pair of enclosing quotes, at most
    // kProfileTextMax characters; nullopt when the file, section or key is missing.
    std::optional<std::string> ReadValue(const std::string& section, const std::string& key) const;

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& fallback) const;
    // The value read by ParseProfileInteger; the fallback when it is not one.
    int32_t ReadInteger(const std::string& section, const std::string& key, int32_t fallback) const;
    // Any integer other than 0 is true; text that is no integer gives the fallback.
    bool ReadBool(const std::string& section, const std::string& key, bool fallback) const;

    // False when the file cannot be written (or not be read first, as a folder
    // or a file over the size limit); the file is then as it was.
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool WriteInteger(const std::string& section, const std::string& key, int32_t value);
    bool WriteBool(const std::string& section, const std::string& key, bool value);

    // Reads the file once; until SaveRecord, writes go to that content (reads
    // see them) and cannot fail. False when the file cannot be read, as a
    // write would be refused; nothing is held then.
    bool BeginRecord();
    // Replaces the file with the content composed since BeginRecord, in one
    // save; false when it cannot, or when no record was begun.
    bool SaveRecord();

  private:
    std::string path_;
    std::optional<std::string> record_;  // the record being composed
};

// A profile integer: optional leading blanks, an optional sign, then decimal
// digits or hexadecimal digits behind "$", "x", "X", "0x" or "0X", and nothing
// after the digits. Decimal values must fit a signed 32-bit integer; hexadecimal
// ones may use all 32 bits (0xFFFFFFFF is -1). nullopt for anything else.
std::optional<int32_t> ParseProfileInteger(const std::string& text);

}  // namespace quorvel
