#pragma once
// Where the window opens. A stored position stays as it is as long as the
// user can reach the title bar there to drag the window; a position that puts
// the title bar off every screen (the file was written with a monitor that has
// since gone) gives way to the primary screen.

#include <vector>

namespace quorvel {

struct TScreenRect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
};

struct TScreenPoint {
    int Left = 0;
    int Top = 0;
};

// The strip along the window's top edge that its title bar takes, and how much
// of it must lie on one screen to be grabbed: a piece as wide as a title bar's
// button and as tall as a comfortable mouse target.
constexpr int kTitleBarHeight = 24;
constexpr int kGripWidth = 32;
constexpr int kGripHeight = 8;

// Where a window of the given outer size opens when stored at `stored`:
// `stored` itself when a grip of its title bar lies on one of `screens`; else
// the default position (100, 100) within `primaryWorkArea`, moved in so that
// the window fits there where it can.
TScreenPoint PlaceOnScreens(TScreenPoint stored, int width, int height,
                            const std::vector<TScreenRect>& screens,
                            const TScreenRect& primaryWorkArea);

}  // namespace quorvel
