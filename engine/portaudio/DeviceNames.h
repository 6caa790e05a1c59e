#pragma once
// Names for the device lists that a user can tell apart and that stay the same
// from run to run, so that the settings file can find a device again by its name.

#include <string>
#include <vector>

namespace quorvel {

struct TDeviceLabel {
    std::string Name;     // the device's own name
    std::string HostApi;  // the sound system that offers it (ALSA, JACK, ...)
};

// One list entry per device, in the given order: the device's name; plus
// " (host API)" when devices of that name come from more than one host API;
// plus " #2", " #3", ... for the second and later devices whose entry would
// still be the same.
std::vector<std::string> DistinctDeviceNames(const std::vector<TDeviceLabel>& devices);

}  // namespace quorvel
