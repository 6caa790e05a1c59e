#include "engine/portaudio/DevicePath.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#ifdef QUORVEL_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace quorvel {

namespace {

#ifdef QUORVEL_HAVE_ALSA
// A string field of ALSA's definition of a pcm (after its arguments and
// functions are expanded); empty when there is none.
std::string AlsaPcmField(const std::string& pcm, const char* field) {
    if (snd_config_update() < 0 || !snd_config)
        return {};
    snd_config_t* definition = nullptr;
    if (snd_config_search_definition(snd_config, "pcm", pcm.c_str(), &definition) < 0)
        return {};
    std::string text;
    snd_config_t* node = nullptr;
    const char* value = nullptr;
    if (snd_config_search(definition, field, &node) >= 0 && snd_config_get_string(node, &value) >= 0 &&
        value)
        text = value;
    snd_config_delete(definition);
    return text;
}
#else
std::string AlsaPcmField(const std::string&, const char*) {
    return {};
}
#endif

bool PactlInstalled() {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && access((folder + "/pactl").c_str(), X_OK) == 0)
            return true;
    return false;
}

// Runs pactl with `arguments`, bounded in time (a server that hangs must not
// hang a start); its output, or nullopt when it failed or is not installed.
std::optional<std::string> Pactl(const std::string& arguments) {
    if (!PactlInstalled())
        return std::nullopt;
    const std::string command = "timeout 2 pactl " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string output;
    std::array<char, 4096> chunk;
    size_t got;
    while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) output.append(chunk.data(), got);
    const int status = pclose(pipe);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

bool AsksThroughPactl(const TDevicePath& path) {
    return path.Kind == TDeviceKind::SoundServer &&
           (path.Server == "PulseAudio" || path.Server == "PipeWire");
}

// The path's node, or the server's default sink (source) when it names none.
std::optional<std::string> NodeOf(const TDevicePath& path, bool input) {
    if (!path.Node.empty())
        return path.Node;
    const auto info = Pactl("info");
    if (!info)
        return std::nullopt;
    std::string node = DefaultNodeInInfo(*info, input);
    if (node.empty())
        return std::nullopt;
    return node;
}

std::optional<std::string> ShortList(bool input) {
    return Pactl(input ? "list sources short" : "list sinks short");
}

}  // namespace

std::string DeviceKindText(const TDevicePath& path) {
    switch (path.Kind) {
        case TDeviceKind::Hardware:
            return "hardware";
        case TDeviceKind::SoundServer:
            return "sound server (" + path.Server + ")";
        case TDeviceKind::Other:
            break;
    }
    return "other";
}

TDevicePath PathOfDevice(const std::string& paName, const std::string& hostApi) {
    TDevicePath path;
    if (hostApi.find("JACK") != std::string::npos) {
        path.Kind = TDeviceKind::SoundServer;
        path.Server = "JACK";
        return path;
    }
    if (hostApi != "ALSA")
        return path;
    // PortAudio names a card's own devices "card: device (hw:X,Y)".
    if (paName.find("(hw:") != std::string::npos)
        path.Kind = TDeviceKind::Hardware;
    const std::string type = AlsaPcmField(paName, "type");
    if (type == "hw") {
        path.Kind = TDeviceKind::Hardware;
    } else if (type == "pulse") {
        path.Kind = TDeviceKind::SoundServer;
        path.Server = "PulseAudio";
        path.Node = AlsaPcmField(paName, "device");
    } else if (type == "pipewire") {
        path.Kind = TDeviceKind::SoundServer;
        path.Server = "PipeWire";
    } else if (type == "jack") {
        path.Kind = TDeviceKind::SoundServer;
        path.Server = "JACK";
    }
    return path;
}

std::optional<bool> SoundServerAnswers() {
    if (!PactlInstalled())
        return std::nullopt;
    return Pactl("info").has_value();
}

std::optional<bool> SoundServerHasNode(const TDevicePath& path, bool input) {
    if (!AsksThroughPactl(path) || path.Node.empty())
        return std::nullopt;
    const auto list = ShortList(input);
    if (!list)
        return std::nullopt;
    std::istringstream lines(*list);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string index, name;
        if (fields >> index >> name && name == path.Node)
            return true;
    }
    return false;
}

std::optional<uint32_t> SoundServerRate(const TDevicePath& path, bool input) {
    if (!AsksThroughPactl(path))
        return std::nullopt;
    const auto node = NodeOf(path, input);
    if (!node)
        return std::nullopt;
    const auto list = ShortList(input);
    if (!list)
        return std::nullopt;
    return RateInShortList(*list, *node);
}

// "1\tquorvel_slow\tmodule-null-sink.c\tfloat32le 2ch 48000Hz\tSUSPENDED"
std::optional<uint32_t> RateInShortList(const std::string& shortList, const std::string& node) {
    std::istringstream lines(shortList);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string index, name, word;
        if (!(fields >> index >> name) || name != node)
            continue;
        while (fields >> word) {
            if (word.size() > 2 && word.compare(word.size() - 2, 2, "Hz") == 0 &&
                word.find_first_not_of("0123456789") == word.size() - 2)
                return static_cast<uint32_t>(std::strtoul(word.c_str(), nullptr, 10));
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// "Default Sink: quorvel_a" / "Default Source: quorvel_a.monitor"
std::string DefaultNodeInInfo(const std::string& info, bool input) {
    const std::string label = input ? "Default Source: " : "Default Sink: ";
    std::istringstream lines(info);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(label, 0) != 0)
            continue;
        std::string node = line.substr(label.size());
        while (!node.empty() && (node.back() == '\r' || node.back() == ' ')) node.pop_back();
        return node;
    }
    return {};
}

}  // namespace quorvel
