#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "window/LabelFormats.h"

namespace quorvel {
namespace {

struct LabelCase {
    int position;
    const char* separator;
    const char* text;
};

// Readable test names.
void PrintTo(const LabelCase& c, std::ostream* os) {
    *os << c.position << " '" << c.separator << "'";
}

class BufferTimeTextTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(BufferTimeTextTest, ShowsWholeFramesInTenthsOfAMillisecond) {
    const LabelCase& c = GetParam();
    EXPECT_EQ(BufferTimeText(c.position, c.separator), c.text) << c.position;
}

INSTANTIATE_TEST_SUITE_P(
    Positions, BufferTimeTextTest,
    ::testing::Values(LabelCase{768, ".", "1.0 mS."},
                      // 960 bytes are 1.25 ms: the tie goes away from zero.
                      LabelCase{960, ".", "1.3 mS."},
                      // 979 is taken as 960 whole bytes; 999 still as 980 (1.276..).
                      LabelCase{979, ".", "1.3 mS."}, LabelCase{999, ".", "1.3 mS."},
                      LabelCase{845, ".", "1.1 mS."},  // 840 bytes: 1.09375
                      LabelCase{192000, ".", "250.0 mS."}, LabelCase{768000, ".", "1000.0 mS."},
                      LabelCase{19, ".", "0.0 mS."}, LabelCase{192000, ",", "250,0 mS."},
                      LabelCase{960, ",", "1,3 mS."}, LabelCase{768000, ",", "1000,0 mS."}));

class LevelTextTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(LevelTextTest, ShowsTheShortestForm) {
    const LabelCase& c = GetParam();
    EXPECT_EQ(LevelText(c.position, c.separator), c.text) << c.position;
}

INSTANTIATE_TEST_SUITE_P(Positions, LevelTextTest,
                         ::testing::Values(LabelCase{0, ".", "0 %"}, LabelCase{1, ".", "0.1 %"},
                                           LabelCase{1000, ".", "100 %"},
                                           LabelCase{2000, ".", "200 %"},
                                           LabelCase{1234, ".", "123.4 %"},
                                           LabelCase{3, ",", "0,3 %"},
                                           LabelCase{1000, ",", "100 %"}));

}  // namespace
}  // namespace quorvel
