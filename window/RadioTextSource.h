#pragma once
// The RadioText file the RDS dialog names: a playout system's "now playing"
// file whose first line is the text on air. Read the way both tools read it,
// so a file means the same to the window as to quorvel-run.

#include <string>

namespace quorvel {

// The first line, without a leading UTF-8 byte-order mark and a trailing CR;
// only the first few kilobytes are looked at. False with a one-line reason
// naming the file when it cannot be read (missing, a folder, no rights).
bool ReadRadioTextSource(const std::string& path, std::string& text, std::string& error);

}  // namespace quorvel
