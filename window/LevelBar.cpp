#include "window/LevelBar.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace quorvel {
namespace {

// Brightness across the width of a lit row: a cylinder lit from the front and
// slightly from the left, bright in the middle, dark at the edges.
double CylinderShade(int column, int width) {
    double x = (column + 0.5) / width;  // 0 .. 1 across the bar
    double facing = std::sin(x * M_PI);
    double highlight = std::exp(-std::pow((x - 0.38) / 0.12, 2.0));
    return std::clamp(0.35 + 0.55 * facing + 0.35 * highlight, 0.0, 1.25);
}

int Scaled(int channel, double factor) {
    return std::clamp(int(std::lround(channel * factor)), 0, 255);
}

}  // namespace

TLevelBar::TLevelBar(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void TLevelBar::SetPosition(int position) {
    if (position == position_) {
        return;
    }
    position_ = position;
    update();
}

int TLevelBar::LitRows() const {
    int rows = height();
    int clamped = std::clamp(position_, 0, maximum_);
    int covered = int(int64_t(rows) * clamped / maximum_);
    // Only whole blocks light: a block needs its two lit rows covered.
    int wholeBlocks = (covered + (kRowsPerBlock - kLitRowsPerBlock)) / kRowsPerBlock;
    if (covered < kLitRowsPerBlock) {
        wholeBlocks = 0;
    }
    return std::min(wholeBlocks * kRowsPerBlock, rows);
}

void TLevelBar::paintEvent(QPaintEvent*) {
    const int w = width();
    const int h = height();
    if (w <= 0 || h <= 0) {
        return;
    }
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::black);
    const int lit = LitRows();
    for (int rowFromBottom = 0; rowFromBottom < h; ++rowFromBottom) {
        if (rowFromBottom % kRowsPerBlock >= kLitRowsPerBlock) {
            continue;  // the dark row of each block
        }
        // Each row's colour depends on its height alone.
        double t = h > 1 ? double(rowFromBottom) / (h - 1) : 0.0;
        int red = int(std::lround(255 * t));
        int green = 255 - red;
        bool isLit = rowFromBottom < lit;
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(h - 1 - rowFromBottom));
        for (int x = 0; x < w; ++x) {
            double shade = CylinderShade(x, w);
            if (isLit) {
                line[x] = qRgb(Scaled(red, shade), Scaled(green, shade), 0);
            } else {
                // Unlit blocks: grey, shaded the other way round.
                double inverted = 1.6 - shade;
                line[x] = qRgb(Scaled(128, inverted), Scaled(128, inverted), Scaled(128, inverted));
            }
        }
    }
    QPainter painter(this);
    painter.drawImage(0, 0, image);
}

}  // namespace quorvel
