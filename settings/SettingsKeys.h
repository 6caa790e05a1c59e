#pragma once
// Whether a file is a settings file at all: it holds at least one key that the
// program reads. An empty file, or one of another program or of random bytes,
// holds none; read as settings it would quietly give every default (RDS off,
// the first devices), so the runner refuses it as it refuses a bad value.

#include "settings/ProfileFile.h"

namespace quorvel {

// True when any key of the sections the program reads ("Settings", "RDS",
// "Signal", "Control") is present, whatever its value.
bool HoldsAKnownKey(const TProfileFile& file);

}  // namespace quorvel
