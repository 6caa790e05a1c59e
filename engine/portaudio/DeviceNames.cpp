#include "engine/portaudio/DeviceNames.h"

#include <map>
#include <set>

namespace quorvel {

std::vector<std::string> DistinctDeviceNames(const std::vector<TDeviceLabel>& devices) {
    std::map<std::string, std::set<std::string>> hostApisOfName;
    for (const auto& device : devices) hostApisOfName[device.Name].insert(device.HostApi);

    std::vector<std::string> names;
    std::map<std::string, int> seen;
    for (const auto& device : devices) {
        std::string name = device.Name;
        if (hostApisOfName[device.Name].size() > 1)
            name += " (" + device.HostApi + ")";
        const int occurrence = ++seen[name];
        if (occurrence > 1)
            name += " #" + std::to_string(occurrence);
        names.push_back(name);
    }
    return names;
}

}  // namespace quorvel
