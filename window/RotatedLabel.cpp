#include "window/RotatedLabel.h"

#include <QPainter>

namespace quorvel {

TRotatedLabel::TRotatedLabel(const QString& caption, QWidget* parent)
    : QWidget(parent), caption_(caption) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
}

void TRotatedLabel::SetTextColor(const QColor& color) {
    if (color == color_) {
        return;
    }
    color_ = color;
    update();
}

void TRotatedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(color_);
    // Turn the coordinate system so that text runs from the bottom edge upwards;
    // the rotated box is the widget's height wide and its width high. The text
    // starts at the bottom, leaving the top of the box (which the design lets
    // overlap the bar above it) free.
    painter.translate(0, height());
    painter.rotate(-90);
    painter.drawText(QRect(kBottomMargin, 0, height() - kBottomMargin, width()),
                     Qt::AlignLeft | Qt::AlignVCenter, caption_);
}

}  // namespace quorvel
