#pragma once
// The RadioText that --rds-rt-file names, read once before encoding: the
// offline encoder has no "while streaming" in which the file could change.

#include <string>

#include "signal/RdsSettings.h"

namespace quorvel {

// The file's first line: a playout system's "now playing" file may carry
// more lines (length, album), and a receiver shows one line of 64 characters
// anyway, so only the first few kilobytes are looked at. A Windows line end's
// CR and a leading UTF-8 byte-order mark, both common in such files, are
// dropped. False with a one-line reason that names the file when it cannot be
// read.
bool ReadRadioTextFile(const std::string& path, std::string& text, std::string& error);

// The text the encoder sends: the file's when the settings name one, else --rds-rt.
// False when the file cannot be read.
bool ResolveRadioText(const TRdsSettings& settings, std::string& text, std::string& error);

}  // namespace quorvel
