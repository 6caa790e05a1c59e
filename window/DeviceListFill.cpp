#include "window/DeviceListFill.h"

#include <algorithm>

namespace quorvel {

const std::vector<std::string> KnownCardNames = {"Aureon Wave", "ProDigy 7.1", "Sensaura 3D"};

namespace {

bool IsKnownCard(const std::string& name) {
    return std::find(KnownCardNames.begin(), KnownCardNames.end(), name) != KnownCardNames.end();
}

bool Qualifies(int index, const std::string& name, TDeviceDirection direction,
               const TFillTarget& target) {
    if (target.ByName) {
        return name == target.Name;
    }
    if (direction == TDeviceDirection::Input) {
        return index >= 1 && !IsKnownCard(name);
    }
    return IsKnownCard(name);
}

}  // namespace

TFillTarget DecideFillTarget(std::string& rememberedName, int tag,
                             const std::string& selectedText) {
    if (!rememberedName.empty()) {
        TFillTarget target{true, rememberedName};
        rememberedName.clear();
        return target;
    }
    if (tag != kNeverFilled) {
        return TFillTarget{true, selectedText};
    }
    return TFillTarget{};
}

int ChooseDeviceEntry(const std::vector<std::string>& entries, TDeviceDirection direction,
                      const TFillTarget& target) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (Qualifies(int(i), entries[i], direction, target)) {
            return int(i);
        }
    }
    // Nothing qualified: the input keeps the default device; the output takes
    // its last device when there are at least two.
    int deviceCount = int(entries.size()) - 1;
    if (direction == TDeviceDirection::Output && deviceCount >= 2) {
        return deviceCount;
    }
    return 0;
}

}  // namespace quorvel
