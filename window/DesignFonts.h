#pragma once
// The window's fonts. Where the design names its classic 8-point dialog font,
// the desktop's default sans-serif font at 8 points stands in; the captions
// under the level bars are a sans-serif face 11 pixels high.

#include <QFont>

namespace quorvel {

QFont DesignFont();
QFont MonitorReadOutFont();  // the output peak read-out: 11 pixels
QFont BarCaptionFont();      // "Input L", "Input R", "Output": 11 pixels

}  // namespace quorvel
