// The two device lists: filled from the wave system at creation and every time
// a list opens, after the system has looked for devices anew, keeping the
// selection by name; and the user's choice, which the settings file keeps.

#include <QTimer>

#include "window/MainForm.h"

namespace quorvel {
namespace {

// Entry 0 is the default device; the lists show it under one stable name,
// whatever the sound system calls its default, so that a remembered choice of
// "the default device" survives a change of sound system.
const char* const kDefaultDeviceEntry = "Wave mapper";

}  // namespace

void TMainForm::FillDeviceList(TDeviceComboBox* list, std::string& remembered,
                               TDeviceDirection direction) {
    const TFillTarget target =
        DecideFillTarget(remembered, list->Tag, list->currentText().toStdString());

    const bool input = direction == TDeviceDirection::Input;
    // A sound system that did not start has no device of its own to offer.
    const bool started = waves_.StartProblem().empty();
    const int count = !started ? 0 : int(input ? waves_.InGetNumDevs() : waves_.OutGetNumDevs());
    std::vector<std::string> entries{kDefaultDeviceEntry};
    for (int id = 0; id < count; ++id) {
        // A failed query leaves the name empty: the entry must still exist, so
        // that entry i keeps standing for device i - 1.
        std::string name;
        if (input) {
            waves_.InGetDevName(id, name);
        } else {
            waves_.OutGetDevName(id, name);
        }
        entries.push_back(name);
    }
    const int chosen = ChooseDeviceEntry(entries, direction, target);

    QStringList items;
    for (const std::string& entry : entries) {
        items.push_back(QString::fromStdString(entry));
    }
    list->clear();
    list->addItems(items);
    list->setCurrentIndex(chosen);
    list->Tag = chosen;
}

// A sound system that did not start is told once, not at every fill: the
// lists then offer the default device only. Told again should it fail anew
// after a rescan found it running.
void TMainForm::TellSoundSystemProblem() {
    const std::string problem = waves_.StartProblem();
    if (problem.empty()) {
        soundSystemProblemTold_ = false;
        return;
    }
    if (soundSystemProblemTold_) {
        return;
    }
    soundSystemProblemTold_ = true;
    const std::string text = "The sound devices cannot be listed: " + problem + ". Only the " +
                             kDefaultDeviceEntry + " is offered.";
    // Told once the window runs, not from inside its creation.
    QTimer::singleShot(0, this, [this, text] { PostMessage(text, "Devices"); });
}

void TMainForm::FillInputList() {
    FillDeviceList(InputComboBox, FRememberedInput, TDeviceDirection::Input);
}

void TMainForm::FillOutputList() {
    FillDeviceList(OutputComboBox, FRememberedOutput, TDeviceDirection::Output);
}

void TMainForm::RescanAndFill(TDeviceComboBox* opened) {
    // The sound system enumerates its devices only when asked: look again, so
    // that a card plugged in since shows up. Not during a stream (the lists
    // are disabled then anyway), whose devices must stay as they were opened.
    const bool rescan = engine_->FStopped.load(std::memory_order_relaxed);
    if (rescan) {
        waves_.RescanDevices();
    }
    const bool input = opened == InputComboBox;
    TellSoundSystemProblem();
    if (input) {
        FillInputList();
    } else {
        FillOutputList();
    }
    // A rescan may shift every id, so the other list is refilled as well, its
    // entries then standing for the devices of the same scan; it keeps its
    // selection by name as any refill does.
    if (rescan) {
        if (input) {
            FillOutputList();
        } else {
            FillInputList();
        }
    }
}

// Only the user's choice replaces the name the settings file keeps; a fill
// that fell back for a missing card does not.
void TMainForm::InputComboBoxSelect() {
    inputDeviceToKeep_ = InputComboBox->currentText().toStdString();
}

void TMainForm::OutputComboBoxSelect() {
    outputDeviceToKeep_ = OutputComboBox->currentText().toStdString();
}

void TMainForm::InputComboBoxDropDown() {
    RescanAndFill(InputComboBox);
}

void TMainForm::OutputComboBoxDropDown() {
    RescanAndFill(OutputComboBox);
}

}  // namespace quorvel
