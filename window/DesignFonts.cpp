#include "window/DesignFonts.h"

#include <QFontDatabase>
#include <QFontMetrics>

namespace quorvel {
namespace {

bool AllFit(const QFont& font, const std::vector<TCaptionRoom>& captions) {
    const QFontMetrics metrics(font);
    for (const TCaptionRoom& caption : captions) {
        if (metrics.horizontalAdvance(caption.Caption) > caption.Room) {
            return false;
        }
    }
    return true;
}

}  // namespace

QFont DesktopDesignFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(8);
    return font;
}

QFont FitFont(const QFont& base, const std::vector<TCaptionRoom>& captions) {
    constexpr int kNarrowest = 60;
    QFont font = base;
    for (int stretch = 100; stretch > kNarrowest; --stretch) {
        font.setStretch(stretch);
        if (AllFit(font, captions)) {
            return font;
        }
    }
    font.setStretch(kNarrowest);
    return font;
}

QFont MonitorReadOutFont(const QFont& designFont) {
    QFont font = designFont;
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
