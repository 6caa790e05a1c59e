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

// The user picks the entry above or below as the keyboard does, which the
// window tells from a fill's selection.
void PickWithKey(QComboBox* list, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(list, &press);
}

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

TEST_F(DeviceRefillTest, ADeviceThatWentAwayGivesTheFallBackButKeepsItsName) {
    sim.SetDeviceNames(TSimDirection::In, {"Line in", "Mic"});
    TMainForm& f = MakeForm();
    ASSERT_EQ(f.InputComboBox->currentText(), "Line in");
    PickWithKey(f.InputComboBox, Qt::Key_Down);
    ASSERT_EQ(f.InputComboBox->currentText(), "Mic");
    sim.SetDeviceNames(TSimDirection::In, {"Line in"});
    f.InputComboBoxDropDown();
    EXPECT_EQ(f.InputComboBox->currentIndex(), 0);
    ASSERT_TRUE(f.close());
    EXPECT_NE(SettingsContent().find("InputDevice=Mic\n"), std::string::npos) << SettingsContent();
}

TEST_F(DeviceRefillTest, NamesOfCardsMissingAtStartStayInTheFileUntilTheUserPicksAnother) {
    sim.SetDeviceNames(TSimDirection::In, {"Line in"});
    sim.SetDeviceNames(TSimDirection::Out, {"A", "B"});
    WriteSettings("[Settings]\nInputDevice=USB card\nOutputDevice=USB card\n");
    TMainForm& f = MakeForm();
    // The lists fall back, and stay so when opened again without the card.
    EXPECT_EQ(f.InputComboBox->currentText(), "Wave mapper");
    EXPECT_EQ(f.OutputComboBox->currentText(), "B");
    f.InputComboBoxDropDown();
    f.OutputComboBoxDropDown();
    EXPECT_EQ(f.InputComboBox->currentText(), "Wave mapper");
    ASSERT_TRUE(f.close());
    EXPECT_NE(SettingsContent().find("InputDevice=USB card\nOutputDevice=USB card\n"),
              std::string::npos)
        << SettingsContent();

    // The next run, still without the card: the user picks another output.
    TMainForm& g = MakeForm();
    PickWithKey(g.OutputComboBox, Qt::Key_Up);
    ASSERT_EQ(g.OutputComboBox->currentText(), "A");
    ASSERT_TRUE(g.close());
    EXPECT_NE(SettingsContent().find("InputDevice=USB card\nOutputDevice=A\n"), std::string::npos)
        << SettingsContent();
    EXPECT_EQ(MakeForm().OutputComboBox->currentText(), "A") << "the pick is read back";
}

// The simulated devices as a sound system that enumerates only when asked
// shows them: the counts and names of the last scan.
class TScanningWaveSystem final : public IWaveSystem {
  public:
    explicit TScanningWaveSystem(TSimulatedWaveSystem& devices) : devices_(devices) { Scan(); }

    int Rescans = 0;
    std::string Problem;  // a sound system that did not start; its names stay unused

    uint32_t InGetNumDevs() override { return uint32_t(inputs_.size() - 1); }
    uint32_t OutGetNumDevs() override { return uint32_t(outputs_.size() - 1); }
    MMRESULT InGetDevName(int id, std::string& name) override { return NameOf(inputs_, id, name); }
    MMRESULT OutGetDevName(int id, std::string& name) override {
        return NameOf(outputs_, id, name);
    }
    MMRESULT InQueryFormat(int id, const TWaveFormat& format) override {
        return devices_.InQueryFormat(id, format);
    }
    MMRESULT OutQueryFormat(int id, const TWaveFormat& format) override {
        return devices_.OutQueryFormat(id, format);
    }
    MMRESULT InOpen(std::unique_ptr<IWaveIn>& handle, int id, const TWaveFormat& format,
                    WaveInProc proc, void* instance) override {
        return devices_.InOpen(handle, id, format, proc, instance);
    }
    MMRESULT OutOpen(std::unique_ptr<IWaveOut>& handle, int id, const TWaveFormat& format,
                     WaveOutProc proc, void* instance) override {
        return devices_.OutOpen(handle, id, format, proc, instance);
    }
    void RescanDevices() override {
        ++Rescans;
        Scan();
    }
    std::string StartProblem() const override { return Problem; }

  private:
    static std::vector<std::string> Names(IWaveSystem& system, bool input) {
        std::vector<std::string> names;
        const int count = int(input ? system.InGetNumDevs() : system.OutGetNumDevs());
        for (int id = -1; id < count; ++id) {
            names.emplace_back();
            if (input) {
                system.InGetDevName(id, names.back());
            } else {
                system.OutGetDevName(id, names.back());
            }
        }
        return names;  // entry 0: the default device
    }
    void Scan() {
        inputs_ = Names(devices_, true);
        outputs_ = Names(devices_, false);
    }
    static MMRESULT NameOf(const std::vector<std::string>& names, int id, std::string& name) {
        if (id < -1 || id + 1 >= int(names.size())) {
            return MMSYSERR_BADDEVICEID;
        }
        name = names[std::size_t(id + 1)];
        return MMSYSERR_NOERROR;
    }

    TSimulatedWaveSystem& devices_;
    std::vector<std::string> inputs_;  // entry i: device i - 1
    std::vector<std::string> outputs_;
};

// Devices on threads of their own, so that a stream runs and stops by itself.
class DeviceRescanTest : public FormTest {
  protected:
    DeviceRescanTest() : FormTest(TSimOptions{TSimTiming::ThreadPerDevice, 4.0}) {}

    void SetUp() override {
        FormTest::SetUp();
        WriteSettings("[Settings]\nBufferSize=19200\n");  // 25 ms buffers: a quick stop
        sim.SetDeviceNames(TSimDirection::In, {"Line in"});
        sim.SetDeviceNames(TSimDirection::Out, {"A", "B"});
        scanning = std::make_unique<TScanningWaveSystem>(sim);
        waves = scanning.get();
    }
    void TearDown() override {
        FormTest::TearDown();  // the window first: it holds the system
        scanning.reset();
    }

    std::unique_ptr<TScanningWaveSystem> scanning;
};

TEST_F(DeviceRescanTest, ACardPluggedInShowsWhenAListOpens) {
    TMainForm& f = MakeForm();
    f.OutputComboBox->setCurrentIndex(2);  // the user picks "B"
    // A card with an input and an output is plugged in.
    sim.SetDeviceNames(TSimDirection::In, {"USB card", "Line in"});
    sim.SetDeviceNames(TSimDirection::Out, {"USB card", "A", "B"});

    f.OutputComboBox->showPopup();
    f.OutputComboBox->hidePopup();
    EXPECT_EQ(f.OutputComboBox->itemText(1), "USB card");
    EXPECT_EQ(f.OutputComboBox->currentText(), "B");
    EXPECT_EQ(f.OutputComboBox->currentIndex(), 3);
    // The other list stands for the same scan: its entry still names its device.
    EXPECT_EQ(f.InputComboBox->itemText(1), "USB card");
    EXPECT_EQ(f.InputComboBox->currentText(), "Line in");
    EXPECT_EQ(f.InputComboBox->currentIndex(), 2);
}

TEST_F(DeviceRescanTest, NoRescanWhileAStreamRuns) {
    TMainForm& f = MakeForm();
    f.PlayButton->click();
    ASSERT_EQ(f.PlayButton->text().toStdString(), "Stop")
        << (messages.empty() ? "" : messages[0].Text.toStdString());
    const int before = scanning->Rescans;
    f.InputComboBoxDropDown();
    f.OutputComboBoxDropDown();
    EXPECT_EQ(scanning->Rescans, before);
    f.PlayButton->click();
    ASSERT_EQ(f.PlayButton->text().toStdString(), "Start");
    f.InputComboBoxDropDown();
    EXPECT_EQ(scanning->Rescans, before + 1);
}

// A sound system that did not start is told once, and the lists offer the
// default device only; once it runs again, its devices are listed.
TEST_F(DeviceRescanTest, ASoundSystemThatDidNotStartIsToldOnce) {
    scanning->Problem = "PortAudio did not start: Host API not found";
    TMainForm& f = MakeForm();
    ASSERT_TRUE(RunUntil([&] { return !messages.empty(); }));
    for (TDeviceComboBox* list : {f.InputComboBox, f.OutputComboBox}) {
        list->showPopup();
        list->hidePopup();
        EXPECT_EQ(list->count(), 1);
        EXPECT_EQ(list->itemText(0), "Wave mapper");
    }
    ProcessPendingEvents();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Text.toStdString(),
              "The sound devices cannot be listed: PortAudio did not start: Host API not found. "
              "Only the Wave mapper is offered.");

    scanning->Problem.clear();
    f.OutputComboBox->showPopup();
    f.OutputComboBox->hidePopup();
    EXPECT_EQ(f.OutputComboBox->count(), 3);
    EXPECT_EQ(f.InputComboBox->itemText(1), "Line in");
    ProcessPendingEvents();
    EXPECT_EQ(messages.size(), 1u);
}

}  // namespace
}  // namespace quorvel
