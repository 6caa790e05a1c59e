#pragma once
// The window's horizontal scroll bars, keyed as a desktop scroll bar control
// is: Left, Up, Page Up and Home move the thumb towards the minimum; Right,
// Down, Page Down and End towards the maximum; the arrow keys by the bar's
// arrow step (singleStep), the page keys by its page step (pageStep).
//
// QScrollBar inverts its controls so that the mouse wheel scrolls a document
// the usual way; on a horizontal bar that also turns Left and Right round, so
// the keys are mapped here and the wheel is left as Qt has it.

#include <QKeyEvent>
#include <QScrollBar>
#include <optional>

namespace quorvel {

class TScrollBar : public QScrollBar {
  public:
    explicit TScrollBar(QWidget* parent = nullptr) : QScrollBar(Qt::Horizontal, parent) {}

    // What a key does to the thumb; nullopt for a key that is not the bar's.
    static std::optional<SliderAction> KeyAction(int key) {
        switch (key) {
            case Qt::Key_Left:
            case Qt::Key_Up:
                return SliderSingleStepSub;
            case Qt::Key_Right:
            case Qt::Key_Down:
                return SliderSingleStepAdd;
            case Qt::Key_PageUp:
                return SliderPageStepSub;
            case Qt::Key_PageDown:
                return SliderPageStepAdd;
            case Qt::Key_Home:
                return SliderToMinimum;
            case Qt::Key_End:
                return SliderToMaximum;
            default:
                return std::nullopt;
        }
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        const std::optional<SliderAction> action = KeyAction(event->key());
        if (!action) {
            QScrollBar::keyPressEvent(event);
            return;
        }
        // Runs the bar's change handler when the position really changes.
        triggerAction(*action);
        event->accept();
    }
};

}  // namespace quorvel
