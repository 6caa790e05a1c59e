// The device lists on simulated devices with chosen names.

#include <ostream>

#include "tests/window/FormFixture.h"

namespace quorvel {
namespace {

using Names = std::vector<std::string>;

struct ListCase {
    const char* what;
    Names inputs;
    Names outputs;
    const char* settings;  // the file's content before the window is made
    int input;             // the entry each list selects
    int output;
};

// Readable test names.
void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.what;
}

class DeviceListTest : public FormTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(DeviceListTest, FirstFillSelects) {
    const ListCase& c = GetParam();
    sim.SetDeviceNames(TSimDirection::In, c.inputs);
    sim.SetDeviceNames(TSimDirection::Out, c.outputs);
    WriteSettings(c.settings);
    TMainForm& f = MakeForm();
    EXPECT_EQ(f.InputComboBox->currentIndex(), c.input);
    EXPECT_EQ(f.OutputComboBox->currentIndex(), c.output);
    EXPECT_EQ(f.InputComboBox->count(), int(c.inputs.size()) + 1);
    EXPECT_EQ(f.OutputComboBox->count(), int(c.outputs.size()) + 1);
    EXPECT_EQ(f.InputComboBox->itemText(0), "Wave mapper");
    EXPECT_EQ(f.InputComboBox->Tag, c.input);
    EXPECT_EQ(f.OutputComboBox->Tag, c.output);
    EXPECT_EQ(f.InputDeviceId(), c.input - 1);
    EXPECT_EQ(f.OutputDeviceId(), c.output - 1);
    EXPECT_TRUE(f.FRememberedInput.empty() && f.FRememberedOutput.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceListTest,
    ::testing::Values(
        ListCase{"known cards passed over",
                 {"Aureon Wave", "ProDigy 7.1", "Line in"},
                 {"A", "ProDigy 7.1"},
                 "",
                 3,
                 2},
        ListCase{"only known inputs", {"Aureon Wave", "Sensaura 3D"}, {"A", "B"}, "", 0, 2},
        ListCase{"one output", {"Line in"}, {"A"}, "", 1, 0},
        ListCase{"no devices", {}, {}, "", 0, 0},
        ListCase{"same known name twice", {"Line in"}, {"Aureon Wave", "Aureon Wave"}, "", 1, 1},
        ListCase{"remembered",
                 {"A", "B"},
                 {"X", "Y", "Z"},
                 "[Settings]\nInputDevice=B\nOutputDevice=  Y  \n",
                 2,
                 2},
        ListCase{"remembered gone",
                 {"A"},
                 {"X", "Sensaura 3D", "Z"},
                 "[Settings]\nInputDevice=Gone\nOutputDevice=Gone\n",
                 0,
                 3},
        ListCase{"remembered default",
                 {"A"},
                 {"X", "Y"},
                 "[Settings]\nInputDevice=Wave mapper\nOutputDevice=Wave mapper\n",
                 0,
                 0},
        ListCase{
            "letter case", {"Line In"}, {"X", "Y"}, "[Settings]\nInputDevice=line in\n", 0, 2}));

using DeviceRefillTest = FormTest;

TEST_F(DeviceRefillTest, OpeningAListRefillsItAndKeepsTheSelectionByName) {
    sim.SetDeviceNames(TSimDirection::Out, {"A", "B", "C"});
    TMainForm& f = MakeForm();
    f.OutputComboBox->setCurrentIndex(1);  // the user picks "A"
    sim.SetDeviceNames(TSimDirection::Out, {"New", "A", "B", "C"});
    f.OutputComboBox->showPopup();
    f.OutputComboBox->hidePopup();
    EXPECT_EQ(f.OutputComboBox->count(), 5);
    EXPECT_EQ(f.OutputComboBox->currentText(), "A");
    EXPECT_EQ(f.OutputComboBox->currentIndex(), 2);
}

TEST_F(DeviceRefillTest, SecondOfTwoEqualNamesBecomesTheFirst) {
    sim.SetDeviceNames(TSimDirection::In, {"Twin", "Twin"});
    TMainForm& f = MakeForm();
    f.InputComboBox->setCurrentIndex(2);
    f.InputComboBoxDropDown();
    EXPECT_EQ(f.InputComboBox->currentIndex(), 1);
}

TEST_F(DeviceRefillTest, ADeviceThatWentAwayGivesTheFallBack) {
    sim.SetDeviceNames(TSimDirection::In, {"Line in", "Mic"});
    TMainForm& f = MakeForm();
    f.InputComboBox->setCurrentIndex(2);
    sim.SetDeviceNames(TSimDirection::In, {"Line in"});
    f.InputComboBoxDropDown();
    EXPECT_EQ(f.InputComboBox->currentIndex(), 0);
    ASSERT_TRUE(f.close());
    EXPECT_NE(SettingsContent().find("InputDevice=Wave mapper\n"), std::string::npos);
}

}  // namespace
}  // namespace quorvel
