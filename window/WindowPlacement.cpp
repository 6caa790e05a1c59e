#include "window/WindowPlacement.h"

#include <algorithm>

namespace quorvel {
namespace {

// The default position of a window with no stored one, from a screen's corner.
constexpr int kDefaultOffset = 100;

// How far two stretches of one axis overlap (in 64 bits: stored values may lie
// anywhere in the 32-bit range).
long long Overlap(long long start1, long long length1, long long start2, long long length2) {
    return std::max(0LL, std::min(start1 + length1, start2 + length2) - std::max(start1, start2));
}

bool TitleBarReachable(TScreenPoint stored, int width, int height,
                       const std::vector<TScreenRect>& screens) {
    const int titleHeight = std::min(kTitleBarHeight, height);
    for (const TScreenRect& screen : screens) {
        if (Overlap(stored.Left, width, screen.Left, screen.Width) >= kGripWidth &&
            Overlap(stored.Top, titleHeight, screen.Top, screen.Height) >= kGripHeight) {
            return true;
        }
    }
    return false;
}

// The default offset, but never so far that the window runs over the area's
// far edge, nor before its near edge.
int PlaceAlong(int areaStart, int areaLength, int length) {
    const int farthest = areaStart + std::max(0, areaLength - length);
    return std::clamp(areaStart + kDefaultOffset, areaStart, farthest);
}

}  // namespace

TScreenPoint PlaceOnScreens(TScreenPoint stored, int width, int height,
                            const std::vector<TScreenRect>& screens,
                            const TScreenRect& primaryWorkArea) {
    if (screens.empty() || TitleBarReachable(stored, width, height, screens)) {
        return stored;
    }
    return {PlaceAlong(primaryWorkArea.Left, primaryWorkArea.Width, width),
            PlaceAlong(primaryWorkArea.Top, primaryWorkArea.Height, height)};
}

}  // namespace quorvel
