#pragma once
// The encoder's settings for a run from the terminal: the window's settings file
// (its "Settings" section, read by the window's own reader), then the command
// line on top.

#include <string>

#include "settings/ControlRecord.h"
#include "settings/SettingsRecord.h"
#include "signal/RdsSettings.h"

namespace quorvel {

// Top and Left are read for completeness; a terminal has no window.
using TRunSettings = TSettingsRecord;

// Reads the settings file over `settings` exactly as the window reads it at
// creation: a missing key or a value that is not of its type keeps the value
// given; the sliders are limited to their ranges. False, with a one-line reason
// in `error` (unprintable bytes of the path shown as \xNN), when there is no
// such file, or it is no plain file (a folder, a device, a pipe), or larger
// than the window reads, or cannot be read, or holds no key the program reads
// (empty, or another program's).
bool ReadSettingsFile(const std::string& path, TRunSettings& settings, std::string& error);

// The file's "RDS" and "Signal" sections over `rds`, `precise` and `stages`,
// read as the window reads them (a file without them changes nothing). False
// with one line in `error` naming every value that cannot be read; call after
// ReadSettingsFile has found the file readable.
bool ReadSignalSections(const std::string& path, TRdsSettings& rds, bool& precise,
                        TSignalStages& stages, std::string& error);

// The file's "Control" section over `servers` (settings/ControlRecord.h):
// the RDS control server and the status endpoint. False with one line in
// `error` naming every value that cannot be read.
bool ReadControlSection(const std::string& path, TControlRecord& servers, std::string& error);

}  // namespace quorvel
