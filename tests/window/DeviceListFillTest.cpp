#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "window/DeviceListFill.h"

namespace quorvel {
namespace {

using Names = std::vector<std::string>;

struct FillCase {
    const char* what;
    TDeviceDirection direction;
    Names devices;  // devices 0 .. n-1; entry 0 (the default device) comes first
    TFillTarget target;
    int chosen;
};

// Readable test names.
void PrintTo(const FillCase& c, std::ostream* os) {
    *os << c.what;
}

class ChooseDeviceEntryTest : public ::testing::TestWithParam<FillCase> {};

TEST_P(ChooseDeviceEntryTest, ChoosesTheEntry) {
    const FillCase& c = GetParam();
    Names entries{"Wave mapper"};
    entries.insert(entries.end(), c.devices.begin(), c.devices.end());
    EXPECT_EQ(ChooseDeviceEntry(entries, c.direction, c.target), c.chosen) << c.what;
}

const TDeviceDirection In = TDeviceDirection::Input;
const TDeviceDirection Out = TDeviceDirection::Output;
const TFillTarget Preference{};
TFillTarget Named(const char* name) {
    return TFillTarget{true, name};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseDeviceEntryTest,
    ::testing::Values(
        FillCase{"input passes over known cards",
                 In,
                 {"Aureon Wave", "ProDigy 7.1", "Line in"},
                 Preference,
                 3},
        FillCase{"input with known cards only", In, {"Aureon Wave", "Sensaura 3D"}, Preference, 0},
        FillCase{"input with no device", In, {}, Preference, 0},
        FillCase{"output prefers a known card", Out, {"A", "ProDigy 7.1"}, Preference, 2},
        FillCase{"output takes its last device", Out, {"A", "B"}, Preference, 2},
        FillCase{"output with one device", Out, {"A"}, Preference, 0},
        FillCase{"output with no device", Out, {}, Preference, 0},
        FillCase{"two equal known cards", Out, {"Aureon Wave", "Aureon Wave"}, Preference, 1},
        FillCase{"remembered name", Out, {"A", "B", "C"}, Named("B"), 2},
        FillCase{"remembered name gone", Out, {"A", "Sensaura 3D", "C"}, Named("Gone"), 3},
        FillCase{"remembered input gone", In, {"A", "B"}, Named("Gone"), 0},
        FillCase{"remembered default entry", In, {"A"}, Named("Wave mapper"), 0},
        FillCase{"letter case differs", In, {"Line In"}, Named("line in"), 0},
        FillCase{"same name twice", Out, {"X", "X", "Y"}, Named("X"), 1}));

TEST(DecideFillTargetTest, RememberedNameIsUsedOnce) {
    std::string remembered = "Line in";
    TFillTarget first = DecideFillTarget(remembered, kNeverFilled, "Wave mapper");
    EXPECT_TRUE(first.ByName);
    EXPECT_EQ(first.Name, "Line in");
    EXPECT_TRUE(remembered.empty());
    TFillTarget again = DecideFillTarget(remembered, kNeverFilled, "Wave mapper");
    EXPECT_FALSE(again.ByName);
}

TEST(DecideFillTargetTest, RefillKeepsTheSelectedText) {
    std::string remembered;
    TFillTarget target = DecideFillTarget(remembered, 2, "Speakers");
    EXPECT_TRUE(target.ByName);
    EXPECT_EQ(target.Name, "Speakers");
}

}  // namespace
}  // namespace quorvel
