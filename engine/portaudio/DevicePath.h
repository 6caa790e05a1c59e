#pragma once
// Where a PortAudio device's audio really goes: straight to a card, into a
// sound server (PulseAudio, PipeWire, JACK), or through another ALSA plugin.
//
// It matters because of the rate: a sound server whose sink or source runs
// below 192000 Hz takes our 192 kHz stream all the same and resamples it, and
// the 38 kHz subcarrier and the 57 kHz RDS vanish without any error. The
// server is asked through its own command-line client (pactl) when that is
// installed; libpulse is no dependency of ours, and a machine without a sound
// server never runs it.

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

enum class TDeviceKind { Hardware, SoundServer, Other };

struct TDevicePath {
    TDeviceKind Kind = TDeviceKind::Other;
    std::string Server;  // "PulseAudio", "PipeWire", "JACK" for a sound server's device
    std::string Node;    // the server's sink or source; empty: its default one
};

// How --list-devices marks a device: "hardware", "sound server (PulseAudio)", "other".
std::string DeviceKindText(const TDevicePath& path);

// The path of a PortAudio device, from its name and host API: ALSA's own
// definition of the pcm of that name tells its type and the server's device.
TDevicePath PathOfDevice(const std::string& paName, const std::string& hostApi);

// Whether the server's client (pactl) is installed and the server answers it;
// nullopt when there is no client to ask.
std::optional<bool> SoundServerAnswers();
// Whether the server lists the path's sink (output) or source (input); nullopt
// when it cannot be asked.
std::optional<bool> SoundServerHasNode(const TDevicePath& path, bool input);
// The rate the server runs the path's sink (output) or source (input) at;
// nullopt when it cannot be asked or does not list it. Only for PulseAudio and
// PipeWire paths (JACK refuses a rate it does not run at).
std::optional<uint32_t> SoundServerRate(const TDevicePath& path, bool input);

// The parsing, apart for the tests. `shortList`: the output of `pactl list
// sinks short` (or sources); `info`: of `pactl info`.
std::optional<uint32_t> RateInShortList(const std::string& shortList, const std::string& node);
std::string DefaultNodeInInfo(const std::string& info, bool input);

}  // namespace quorvel
