#include "window/DesignFonts.h"

#include <QFontDatabase>

namespace quorvel {

QFont DesignFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(8);
    return font;
}

QFont MonitorReadOutFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(11);
    return font;
}

QFont BarCaptionFont() {
    // Asking for Arial lets the font configuration pick its metric twin when
    // one is installed; the hint falls back to any sans-serif face.
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

}  // namespace quorvel
