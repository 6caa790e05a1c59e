// The settings file: read once at creation, written at every close.

#include <QMessageBox>
#include <filesystem>

#include "window/MainForm.h"
#include "window/ProfileFile.h"

namespace quorvel {
namespace {

const std::string kSection = "Settings";

}  // namespace

void TMainForm::LoadSettings() {
    const TProfileFile ini(options_.SettingsPath);
    // Taken as they stand: a window placed off screen is the user's file's choice.
    const int top = ini.ReadInteger(kSection, "Top", 100);
    const int left = ini.ReadInteger(kSection, "Left", 100);
    move(left, top);

    FRememberedInput = ini.ReadString(kSection, "InputDevice", "");
    FRememberedOutput = ini.ReadString(kSection, "OutputDevice", "");

    // Each control limits the value to its range and runs its handler only
    // when the value really changes.
    BufferBar->setValue(ini.ReadInteger(kSection, "BufferSize", BufferBar->value()));
    Vol38k->setValue(ini.ReadInteger(kSection, "38kSignal", Vol38k->value()));
    PreempCheckBox->setChecked(ini.ReadBool(kSection, "PreEmphasis", PreempCheckBox->isChecked()));

    // The chosen coefficient set is stored whether or not a button changed.
    if (ini.ReadBool(kSection, "PreEmpTime", Pre50uSRadio->isChecked())) {
        Pre50uSRadio->setChecked(true);
        Pre50uSRadioClick();
    } else {
        Pre75uSRadio->setChecked(true);
        Pre75uSRadioClick();
    }

    ClipperCheckBox->setChecked(ini.ReadBool(kSection, "Clipper", ClipperCheckBox->isChecked()));
    BrickwallCheckBox->setChecked(ini.ReadBool(kSection, "CutOff", BrickwallCheckBox->isChecked()));
    CheckPeak->setChecked(ini.ReadBool(kSection, "OutputPeak", CheckPeak->isChecked()));
}

bool TMainForm::SaveSettings() {
    // The file in the user's configuration folder may be the first one there.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(options_.SettingsPath).parent_path(),
                                        ignored);

    TProfileFile ini(options_.SettingsPath);
    // Key by key, in this order; the save stops at the first key that fails.
    const bool written =
        ini.WriteInteger(kSection, "Top", y()) && ini.WriteInteger(kSection, "Left", x()) &&
        ini.WriteString(kSection, "InputDevice", InputComboBox->currentText().toStdString()) &&
        ini.WriteString(kSection, "OutputDevice", OutputComboBox->currentText().toStdString()) &&
        ini.WriteInteger(kSection, "BufferSize", BufferBar->value()) &&
        ini.WriteInteger(kSection, "38kSignal", Vol38k->value()) &&
        ini.WriteBool(kSection, "PreEmphasis", PreempCheckBox->isChecked()) &&
        ini.WriteBool(kSection, "PreEmpTime", Pre50uSRadio->isChecked()) &&
        ini.WriteBool(kSection, "Clipper", ClipperCheckBox->isChecked()) &&
        ini.WriteBool(kSection, "CutOff", BrickwallCheckBox->isChecked()) &&
        ini.WriteBool(kSection, "OutputPeak", CheckPeak->isChecked());
    if (!written) {
        ShowMessageNow(QStringLiteral("Unable to write to %1")
                           .arg(QString::fromStdString(options_.SettingsPath)),
                       QStringLiteral("Error"));
    }
    return written;
}

}  // namespace quorvel
