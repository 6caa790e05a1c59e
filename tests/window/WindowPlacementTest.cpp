/*
 * Checks where PlaceOnScreens puts a window whose stored position may no longer be on a screen. A
 * table runs stored positions against one fixed three-monitor desk: those with enough of the title
 * bar in reach come back unchanged, the others go to 100, 100. A separate test uses a work area
 * too small for that offset.
 */
#include <gtest/gtest.h>

#include <climits>
#include <ostream>

#include "window/WindowPlacement.h"

namespace quorvel {
namespace {

// A wide primary screen with a panel at the bottom, a second one to its right
// and a third to its left, as a desk with three monitors has them.
const std::vector<TScreenRect> kScreens = {
    {0, 0, 1920, 1080}, {1920, 0, 1280, 1024}, {-1280, 200, 1280, 1024}};
// 40 rows shorter than the primary screen, which leaves room for the panel.
const TScreenRect kPrimaryWorkArea = {0, 0, 1920, 1040};
constexpr int kWidth = 394;
constexpr int kHeight = 258;

struct PlacementCase {
    const char* what;
    TScreenPoint stored;
    TScreenPoint placed;
};

void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.what;
}

class WindowPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(WindowPlacementTest, OnlyAnUnreachableTitleBarMovesTheWindow) {
    const PlacementCase& c = GetParam();
    const TScreenPoint placed =
        PlaceOnScreens(c.stored, kWidth, kHeight, kScreens, kPrimaryWorkArea);
    EXPECT_EQ(placed.Left, c.placed.Left);
    EXPECT_EQ(placed.Top, c.placed.Top);
}

// The pairs close in on the limits. At -1580 the window ends at -1186, so 94 columns still show on
// the left screen and it stays; with 20 columns at the right edge it moves. A top of -10 stays,
// -40 does not. At -900, 0 the title bar lies above the left screen, which starts at row 200.
INSTANTIATE_TEST_SUITE_P(
    Positions, WindowPlacementTest,
    ::testing::Values(PlacementCase{"the default", {100, 100}, {100, 100}},
                      PlacementCase{"on the second screen", {2500, 600}, {2500, 600}},
                      PlacementCase{"on the screen left of the primary", {-900, 300}, {-900, 300}},
                      PlacementCase{"across two screens", {1800, 50}, {1800, 50}},
                      PlacementCase{"mostly off the left edge", {-1280 - 300, 300}, {-1580, 300}},
                      PlacementCase{"title bar partly above the top", {100, -10}, {100, -10}},
                      PlacementCase{"a monitor that has gone", {5000, -3000}, {100, 100}},
                      PlacementCase{"title bar above every screen", {100, -40}, {100, 100}},
                      PlacementCase{"a sliver at the bottom edge", {100, 1080 - 5}, {100, 100}},
                      PlacementCase{"a sliver at the right edge", {3200 - 20, 100}, {100, 100}},
                      PlacementCase{"in the gap above the left screen", {-900, 0}, {100, 100}},
                      PlacementCase{"the far ends of the range", {INT_MIN, INT_MAX}, {100, 100}}));

TEST(WindowPlacementEdgeTest, AMovedWindowFitsASmallWorkArea) {
    // The default offset would push the window past the work area's edge.
    const std::vector<TScreenRect> screens = {{0, 0, 450, 300}};
    const TScreenRect workArea = {0, 20, 450, 280};
    // At 100, 100 the window would reach column 494 and row 358, past the edges at 450 and 300. It
    // is pulled back to 56, 42.
    const TScreenPoint placed = PlaceOnScreens({5000, 5000}, kWidth, kHeight, screens, workArea);
    EXPECT_EQ(placed.Left, 450 - kWidth);
    EXPECT_EQ(placed.Top, 20 + 280 - kHeight);
}

}  // namespace
}  // namespace quorvel
