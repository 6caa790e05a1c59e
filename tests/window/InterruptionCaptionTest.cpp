#include <gtest/gtest.h>

#include <ostream>

#include "window/InterruptionCaption.h"

namespace quorvel {
namespace {

struct CaptionCase {
    uint64_t interruptions;
    TClockTime last;
    const char* groupSeparator;
    const char* caption;
};

// Readable test names.
void PrintTo(const CaptionCase& c, std::ostream* os) {
    *os << c.interruptions << " '" << c.groupSeparator << "'";
}

class InterruptionCaptionTest : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(InterruptionCaptionTest, TellsHowOftenAndWhenLast) {
    const CaptionCase& c = GetParam();
    EXPECT_EQ(InterruptionCaption(c.interruptions, c.last, c.groupSeparator), c.caption);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, InterruptionCaptionTest,
    ::testing::Values(
        // A clean run names no time, whatever the last one was.
        CaptionCase{0, {14, 3, 21}, ",", "No interruption"},
        CaptionCase{1, {14, 3, 21}, ",", "1 interruption, last 14:03:21"},
        CaptionCase{2, {9, 5, 7}, ",", "2 interruptions, last 09:05:07"},
        CaptionCase{1, {0, 0, 0}, ",", "1 interruption, last 00:00:00"},
        CaptionCase{999, {23, 59, 59}, ",", "999 interruptions, last 23:59:59"},
        CaptionCase{1000, {12, 0, 0}, ",", "1,000 interruptions, last 12:00:00"},
        CaptionCase{1234567, {12, 0, 0}, ".", "1.234.567 interruptions, last 12:00:00"},
        // French groups with a narrow no-break space; a locale may group nothing.
        CaptionCase{12345, {12, 0, 0}, "\u202F", "12\u202F345 interruptions, last 12:00:00"},
        CaptionCase{12345, {12, 0, 0}, "", "12345 interruptions, last 12:00:00"},
        CaptionCase{4294967296u, {1, 2, 3}, ",", "4,294,967,296 interruptions, last 01:02:03"}));

}  // namespace
}  // namespace quorvel
