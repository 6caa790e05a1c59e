/*
 * Carries the window's settings between a record and one section of the file, with the reader
 * limiting the slider positions and the writer passing every value on as it is.
 */
#include "settings/SettingsRecord.h"

#include <algorithm>

namespace quorvel {
namespace {

const std::string kSection = "Settings";

}  // namespace

TSettingsRecord ReadSettingsRecord(const TProfileFile& file, const TSettingsRecord& defaults) {
    // Starts from the struct's own initial values, not from `defaults`: a new field needs its line
    // below, or the caller's default for it is lost.
    TSettingsRecord read;
    read.Top = file.ReadInteger(kSection, "Top", defaults.Top);
    read.Left = file.ReadInteger(kSection, "Left", defaults.Left);
    read.InputDevice = file.ReadString(kSection, "InputDevice", defaults.InputDevice);
    read.OutputDevice = file.ReadString(kSection, "OutputDevice", defaults.OutputDevice);
    // The limit applies after the default is chosen, so it holds for a default too: 500 becomes
    // 768, 1000000 becomes 768000.
    read.BufferSize = std::clamp(file.ReadInteger(kSection, "BufferSize", defaults.BufferSize),
                                 kBufferSizeMin, kBufferSizeMax);
    read.Level38k = std::clamp(file.ReadInteger(kSection, "38kSignal", defaults.Level38k), 0,
                               kLevel38kPositionMax);
    read.PreEmphasis = file.ReadBool(kSection, "PreEmphasis", defaults.PreEmphasis);
    // Despite the key's name this is a choice, not a time: true is 50 us, false 75 us.
    read.PreEmphasis50us = file.ReadBool(kSection, "PreEmpTime", defaults.PreEmphasis50us);
    read.Clipper = file.ReadBool(kSection, "Clipper", defaults.Clipper);
    read.CutOff = file.ReadBool(kSection, "CutOff", defaults.CutOff);
    read.OutputPeak = file.ReadBool(kSection, "OutputPeak", defaults.OutputPeak);
    return read;
}

bool WriteSettingsRecord(TProfileFile& file, const TSettingsRecord& settings) {
    // Nothing is limited here: a BufferSize of 500 is handed on as 500 and comes back as 768 on
    // the next read.
    return file.WriteInteger(kSection, "Top", settings.Top) &&
           file.WriteInteger(kSection, "Left", settings.Left) &&
           file.WriteString(kSection, "InputDevice", settings.InputDevice) &&
           file.WriteString(kSection, "OutputDevice", settings.OutputDevice) &&
           file.WriteInteger(kSection, "BufferSize", settings.BufferSize) &&
           file.WriteInteger(kSection, "38kSignal", settings.Level38k) &&
           file.WriteBool(kSection, "PreEmphasis", settings.PreEmphasis) &&
           file.WriteBool(kSection, "PreEmpTime", settings.PreEmphasis50us) &&
           file.WriteBool(kSection, "Clipper", settings.Clipper) &&
           file.WriteBool(kSection, "CutOff", settings.CutOff) &&
           file.WriteBool(kSection, "OutputPeak", settings.OutputPeak);
}

}  // namespace quorvel
