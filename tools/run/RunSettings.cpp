#include "tools/run/RunSettings.h"

#include <algorithm>
#include <fstream>

#include "window/ProfileFile.h"

namespace quorvel {

namespace {

const std::string kSection = "Settings";

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Names the first line that is no part of the profile form, if any.
bool CheckProfileForm(const std::string& path, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = "cannot read the settings file " + path;
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#')
            continue;
        if (trimmed.front() == '[' && trimmed.back() != ']') {
            error = path + ":" + std::to_string(number) + ": section name without ']'";
            return false;
        }
        if (trimmed.front() != '[' && trimmed.find('=') == std::string::npos) {
            error = path + ":" + std::to_string(number) +
                    ": neither a section nor key=value: " + trimmed;
            return false;
        }
    }
    return true;
}

}  // namespace

bool ReadSettingsFile(const std::string& path, TRunSettings& settings, std::string& error) {
    if (!CheckProfileForm(path, error))
        return false;
    const TProfileFile ini(path);
    settings.Top = ini.ReadInteger(kSection, "Top", settings.Top);
    settings.Left = ini.ReadInteger(kSection, "Left", settings.Left);
    settings.InputDevice = ini.ReadString(kSection, "InputDevice", settings.InputDevice);
    settings.OutputDevice = ini.ReadString(kSection, "OutputDevice", settings.OutputDevice);
    settings.BufferSize = std::clamp(ini.ReadInteger(kSection, "BufferSize", settings.BufferSize),
                                     kBufferSizeMin, kBufferSizeMax);
    settings.Level38k =
        std::clamp(ini.ReadInteger(kSection, "38kSignal", settings.Level38k), 0, kLevel38kMax);
    settings.PreEmphasis = ini.ReadBool(kSection, "PreEmphasis", settings.PreEmphasis);
    settings.PreEmphasis50us = ini.ReadBool(kSection, "PreEmpTime", settings.PreEmphasis50us);
    settings.Clipper = ini.ReadBool(kSection, "Clipper", settings.Clipper);
    settings.CutOff = ini.ReadBool(kSection, "CutOff", settings.CutOff);
    settings.OutputPeak = ini.ReadBool(kSection, "OutputPeak", settings.OutputPeak);
    return true;
}

}  // namespace quorvel
