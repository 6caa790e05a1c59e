// The settings file: read once at creation, written at every close.

#include <QGuiApplication>
#include <QScreen>
#include <filesystem>

#include "settings/ProfileFile.h"
#include "settings/SettingsRecord.h"
#include "window/MainForm.h"
#include "window/WindowPlacement.h"

namespace quorvel {
namespace {

TScreenRect ScreenRectOf(const QRect& rect) {
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

std::string DeviceNameToKeep(const std::string& chosen, const QComboBox& list) {
    return chosen.empty() ? list.currentText().toStdString() : chosen;
}

}  // namespace

TSettingsRecord TMainForm::ControlSettings() const {
    TSettingsRecord settings;
    settings.Top = y();
    settings.Left = x();
    settings.InputDevice = DeviceNameToKeep(inputDeviceToKeep_, *InputComboBox);
    settings.OutputDevice = DeviceNameToKeep(outputDeviceToKeep_, *OutputComboBox);
    settings.BufferSize = BufferBar->value();
    settings.Level38k = Vol38k->value();
    settings.PreEmphasis = PreempCheckBox->isChecked();
    settings.PreEmphasis50us = Pre50uSRadio->isChecked();
    settings.Clipper = ClipperCheckBox->isChecked();
    settings.CutOff = BrickwallCheckBox->isChecked();
    settings.OutputPeak = CheckPeak->isChecked();
    return settings;
}

void TMainForm::MoveToStoredPosition(int left, int top) {
    // A position kept from a monitor that has gone would leave the window
    // where nobody can reach it; one whose title bar can be grabbed stays.
    std::vector<TScreenRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens.push_back(ScreenRectOf(screen->geometry()));
    }
    const QScreen* primary = QGuiApplication::primaryScreen();
    const TScreenRect workArea =
        primary ? ScreenRectOf(primary->availableGeometry()) : TScreenRect{};
    const TScreenPoint placed = PlaceOnScreens({left, top}, width(), height(), screens, workArea);
    move(placed.Left, placed.Top);
}

void TMainForm::LoadSettings() {
    // What the controls hold now stands for every key the file lacks; the
    // window's place and the devices have defaults of their own.
    TSettingsRecord defaults = ControlSettings();
    defaults.Top = 100;
    defaults.Left = 100;
    defaults.InputDevice.clear();
    defaults.OutputDevice.clear();
    const TSettingsRecord stored =
        ReadSettingsRecord(TProfileFile(options_.SettingsPath), defaults);

    MoveToStoredPosition(stored.Left, stored.Top);
    FRememberedInput = stored.InputDevice;
    FRememberedOutput = stored.OutputDevice;
    inputDeviceToKeep_ = stored.InputDevice;
    outputDeviceToKeep_ = stored.OutputDevice;

    // Each control runs its handler only when the value really changes.
    BufferBar->setValue(stored.BufferSize);
    Vol38k->setValue(stored.Level38k);
    PreempCheckBox->setChecked(stored.PreEmphasis);

    // The chosen coefficient set is stored whether or not a button changed.
    if (stored.PreEmphasis50us) {
        Pre50uSRadio->setChecked(true);
        Pre50uSRadioClick();
    } else {
        Pre75uSRadio->setChecked(true);
        Pre75uSRadioClick();
    }

    ClipperCheckBox->setChecked(stored.Clipper);
    BrickwallCheckBox->setChecked(stored.CutOff);
    CheckPeak->setChecked(stored.OutputPeak);
    LoadRdsSettings();
}

bool TMainForm::SaveSettings() {
    // The file in the user's configuration folder may be the first one there.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(options_.SettingsPath).parent_path(),
                                        ignored);

    // The whole record is composed first and saved once: a crash during the
    // save leaves the file as it was or as it is now, never half of each.
    TProfileFile ini(options_.SettingsPath);
    const bool written = ini.BeginRecord() && WriteSettingsRecord(ini, ControlSettings()) &&
                         SaveRdsSettings(ini) && ini.SaveRecord();
    if (written) {
        RdsSettingsSaved();
    } else {
        ShowMessageNow(QStringLiteral("Unable to write to %1")
                           .arg(QString::fromStdString(options_.SettingsPath)),
                       QStringLiteral("Error"));
    }
    return written;
}

}  // namespace quorvel
