#include "settings/SettingsKeys.h"

#include <initializer_list>

namespace quorvel {
namespace {

struct TSectionKeys {
    const char* Section;
    std::initializer_list<const char*> Keys;
};

// Every key a reader of this folder looks up.
// A key added to a reader belongs here too, or a file holding only that key
// would be refused.
const TSectionKeys kKnownKeys[] = {
    {"Settings",
     {"Top", "Left", "InputDevice", "OutputDevice", "BufferSize", "38kSignal", "PreEmphasis",
      "PreEmpTime", "Clipper", "CutOff", "OutputPeak"}},
    {"RDS",
     {"Enabled", "PI", "PS", "RT", "RTFile", "PTY", "TP", "TA", "CT", "Level", "AF", "ECC",
      "RTPlus"}},
    {"Signal",
     {"PreciseCarriers", "ProtectionFilter", "PeakControl", "MpxPowerLimit", "MpxPowerThreshold"}},
    {"Control", {"Port", "Address", "Allow", "StatusPort", "StatusAddress"}},
};

}  // namespace

bool HoldsAKnownKey(const TProfileFile& file) {
    for (const TSectionKeys& section : kKnownKeys) {
        for (const char* key : section.Keys) {
            if (file.ReadValue(section.Section, key)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace quorvel
