#pragma once
// A drop-down list of wave devices that is refilled every time it opens, so a
// device plugged in since the last look shows up. Tag tells the first fill from
// later ones (-1: never filled).

#include <QComboBox>
#include <functional>

namespace quorvel {

class TDeviceComboBox : public QComboBox {
    Q_OBJECT
  public:
    using QComboBox::QComboBox;

    int Tag = -1;
    // Runs before the list drops down.
    std::function<void()> OnDropDown;

    void showPopup() override {
        if (OnDropDown) {
            OnDropDown();
        }
        QComboBox::showPopup();
    }
};

}  // namespace quorvel
