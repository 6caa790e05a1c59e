#pragma once
// Which entry a device list selects when it is filled. Entry i of a list
// stands for device i - 1; entry 0 is the default device.
//
// A fill looks for a name: the one remembered from the settings file (used
// once), else the entry selected before the refill. Only the very first fill
// with nothing remembered uses the preference rule on three known sound cards:
// the input list passes over them, the output list prefers them.

#include <string>
#include <vector>

namespace quorvel {

enum class TDeviceDirection { Input, Output };

// Product names of the cards the first fill treats apart, in this order.
extern const std::vector<std::string> KnownCardNames;

// The list's Tag before its first fill.
constexpr int kNeverFilled = -1;

struct TFillTarget {
    bool ByName = false;  // false: the preference rule
    std::string Name;
};

// Step 1 of a fill: consumes the remembered name (empties it) when there is one.
TFillTarget DecideFillTarget(std::string& rememberedName, int tag, const std::string& selectedText);

// The entry to select among the list's entries (entry 0 the default device).
int ChooseDeviceEntry(const std::vector<std::string>& entries, TDeviceDirection direction,
                      const TFillTarget& target);

}  // namespace quorvel
