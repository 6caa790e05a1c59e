#pragma once
// The window's fonts. Where the design names its classic 8-point dialog font,
// the desktop's default sans-serif font at 8 points stands in. That classic
// font is narrow; the designed control widths were made for it. A wider
// desktop font is condensed just enough that every designed caption fits its
// designed width, so that no caption is cut and every control keeps its place.

#include <QFont>
#include <QString>
#include <vector>

namespace quorvel {

// A caption and the room the design gives it, in pixels.
struct TCaptionRoom {
    QString Caption;
    int Room;
};

// The desktop's sans-serif font at 8 points, before any condensing.
QFont DesktopDesignFont();

// `base` at the widest stretch (100 down to 60 percent) at which every caption
// fits its room.
QFont FitFont(const QFont& base, const std::vector<TCaptionRoom>& captions);

// The output peak read-out: 11 pixels high, condensed like `designFont`.
QFont MonitorReadOutFont(const QFont& designFont);
// "Input L", "Input R", "Output": a sans-serif face 11 pixels high.
QFont BarCaptionFont();

}  // namespace quorvel
