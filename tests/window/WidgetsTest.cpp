// The level bar's blocks and the rotated caption, drawn offscreen.

#include <gtest/gtest.h>

#include <QImage>
#include <ostream>
#include <string>

#include "window/LevelBar.h"
#include "window/RotatedLabel.h"

namespace quorvel {
namespace {

QImage Render(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    widget.render(&image);
    return image;
}

struct BarCase {
    int position;
    int litRows;
};

// Readable test names.
void PrintTo(const BarCase& c, std::ostream* os) {
    *os << "position " << c.position;
}

class LevelBarTest : public ::testing::TestWithParam<BarCase> {};

TEST_P(LevelBarTest, LightsWholeBlocksOnly) {
    TLevelBar bar;
    bar.resize(15, 193);
    bar.SetPosition(GetParam().position);
    EXPECT_EQ(bar.LitRows(), GetParam().litRows) << GetParam().position;
}

// 193 rows: a position covers 193 * p / 100 rows; a block of 3 lights when its
// 2 lit rows are covered (position 1 covers 1 row: nothing lights).
INSTANTIATE_TEST_SUITE_P(Positions, LevelBarTest,
                         ::testing::Values(BarCase{-5, 0}, BarCase{0, 0}, BarCase{1, 0},
                                           BarCase{2, 3}, BarCase{50, 96}, BarCase{80, 153},
                                           BarCase{100, 192}, BarCase{150, 192}));

TEST(LevelBarLookTest, ColourDependsOnHeightAndUnlitBlocksAreGrey) {
    TLevelBar bar;
    bar.resize(15, 193);
    bar.SetPosition(100);
    QImage full = Render(bar);
    const int middle = 7;
    QColor bottom = full.pixelColor(middle, 192);
    QColor top = full.pixelColor(middle, 2);  // row 190 from the bottom: lit
    EXPECT_GT(bottom.green(), 200);
    EXPECT_LT(bottom.red(), 30);
    EXPECT_GT(top.red(), 200);
    EXPECT_LT(top.green(), 30);
    EXPECT_EQ(full.pixelColor(middle, 192 - 2), QColor(Qt::black)) << "the dark row of a block";

    bar.SetPosition(50);
    QImage half = Render(bar);
    EXPECT_EQ(half.pixelColor(middle, 192), bottom) << "a lit row keeps its colour";
    QColor unlit = half.pixelColor(middle, 2);
    EXPECT_EQ(unlit.red(), unlit.green());
    EXPECT_EQ(unlit.green(), unlit.blue());
    // Shaded across the width: the edge of a lit row is darker than its middle.
    EXPECT_LT(full.pixelColor(0, 192).green(), bottom.green());
}

TEST(RotatedLabelTest, TextReadsUpwards) {
    TRotatedLabel label(QStringLiteral("Output"));
    label.resize(16, 49);
    QImage image = Render(label);
    // Turned text is taller than wide: its ink spans more rows than columns.
    int top = image.height(), bottom = -1, left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) > 100) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    ASSERT_GE(bottom, 0) << "something is drawn";
    EXPECT_GT(bottom - top, 2 * (right - left));
}

}  // namespace
}  // namespace quorvel
