// The two device lists: filled from the wave system at creation and every time
// a list opens, keeping the selection by name.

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
    const int count = int(input ? waves_.InGetNumDevs() : waves_.OutGetNumDevs());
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

void TMainForm::FillInputList() {
    FillDeviceList(InputComboBox, FRememberedInput, TDeviceDirection::Input);
}

void TMainForm::FillOutputList() {
    FillDeviceList(OutputComboBox, FRememberedOutput, TDeviceDirection::Output);
}

void TMainForm::InputComboBoxDropDown() {
    FillInputList();
}

void TMainForm::OutputComboBoxDropDown() {
    FillOutputList();
}

}  // namespace quorvel
