// The settings file as the window reads it at creation and writes it at close.

#include <sys/inotify.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QScreen>
#include <filesystem>
#include <functional>
#include <ostream>

#include "signal/CarrierTables.h"
#include "signal/ChainParams.h"
#include "tests/settings/FolderWithoutWriteRights.h"
#include "tests/window/FormFixture.h"

namespace quorvel {
namespace {

using MainFormSettingsTest = FormTest;

// The state a file gives the controls.
struct TLoaded {
    // The defaults are what the controls show when a key is absent or its value cannot be used. A
    // case therefore states just the differences its file makes.
    QPoint Position{100, 100};
    int BufferSize = 192000;
    int Level = 1000;
    bool PreEmphasis = true;
    bool Fifty = true;
    bool Clipper = true;
    bool CutOff = true;
    bool Monitor = true;
};

struct LoadCase {
    const char* what;
    const char* file;
    TLoaded expected;
};

// Readable test names.
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.what;
}

// Starts from the defaults and applies the change, so that a case can be written inline in the
// list below.
TLoaded With(std::function<void(TLoaded&)> change) {
    TLoaded loaded;
    change(loaded);
    return loaded;
}

class SettingsLoadTest : public FormTest, public ::testing::WithParamInterface<LoadCase> {};

// Compares both sides of the load: what the controls show, and what reaches the signal chain
// through ChainParams. A value limited or rejected on reading must come out the same on both.
TEST_P(SettingsLoadTest, ControlsShowTheFile) {
    const LoadCase& c = GetParam();
    WriteSettings(c.file);
    TMainForm& f = MakeForm();
    const TLoaded& e = c.expected;
    EXPECT_EQ(f.pos(), e.Position);
    EXPECT_EQ(f.BufferBar->value(), e.BufferSize);
    EXPECT_EQ(f.Vol38k->value(), e.Level);
    EXPECT_EQ(f.PreempCheckBox->isChecked(), e.PreEmphasis);
    EXPECT_EQ(f.Pre50uSRadio->isChecked(), e.Fifty);
    EXPECT_EQ(f.Pre75uSRadio->isChecked(), !e.Fifty);
    // Turning pre-emphasis off greys the two time constants but keeps the choice between them, as
    // the case "75 us greyed" checks.
    EXPECT_EQ(f.Pre50uSRadio->isEnabled(), e.PreEmphasis);
    EXPECT_EQ(f.Pre75uSRadio->isEnabled(), e.PreEmphasis);
    // The pole follows the chosen time constant even while pre-emphasis is off: 0.4 for 50 us,
    // 0.55 for 75 us.
    EXPECT_EQ(ChainParams.PreEmphasisPole.load(), e.Fifty ? 0.4f : 0.55f);
    EXPECT_EQ(f.ClipperCheckBox->isChecked(), e.Clipper);
    EXPECT_EQ(f.BrickwallCheckBox->isChecked(), e.CutOff);
    EXPECT_EQ(f.CheckPeak->isChecked(), e.Monitor);
    EXPECT_EQ(f.VUTimer->isActive(), e.Monitor);
    // The published parameters agree with the controls, whatever the file said.
    EXPECT_EQ(ChainParams.PreEmphasisOn.load(), e.PreEmphasis);
    EXPECT_EQ(ChainParams.ClipperOn.load(), e.Clipper);
    EXPECT_EQ(ChainParams.CutOffOn.load(), e.CutOff);
    // The control runs from 0 to 2000 and the chain takes 0 to 1, so the default 1000 is published
    // as 0.5.
    EXPECT_EQ(ChainParams.Level38k.load(), float(e.Level) / 2000.0f);
}

// A number out of range is moved to the nearest limit: a buffer size of 100 becomes 768 and
// 1000000 becomes 768000. Text that gives no integer ("big", an empty value, or 9999999999, which
// does not fit 32 bits) yields the default instead of a limit. Hexadecimal is accepted, so
// Top=0x10 is 16. Section and key names match in either case, and CutOff=yes is no integer, so the
// cut-off keeps its default, on.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsLoadTest,
    ::testing::Values(
        LoadCase{"no section", "[Other]\nTop=5\n", TLoaded{}},
        LoadCase{"position", "[Settings]\nTop=0x10\nLeft=-40\n", With([](TLoaded& l) {
                     // QPoint takes x first, so Left comes before Top here, the reverse of the
                     // file.
                     l.Position = {-40, 16};
                 })},
        LoadCase{"limits low", "[Settings]\nBufferSize=100\n38kSignal=-5\n", With([](TLoaded& l) {
                     l.BufferSize = 768;
                     l.Level = 0;
                 })},
        LoadCase{"limits high", "[Settings]\nBufferSize=1000000\n38kSignal=2500\n",
                 With([](TLoaded& l) {
                     l.BufferSize = 768000;
                     l.Level = 2000;
                 })},
        LoadCase{"no integer", "[Settings]\nBufferSize=big\n38kSignal=\nTop=9999999999\n",
                 TLoaded{}},
        LoadCase{"booleans", "[settings]\nPREEMPHASIS=2\nclipper=0\nCutOff=yes\n",
                 With([](TLoaded& l) { l.Clipper = false; })},
        LoadCase{"75 us", "[Settings]\nPreEmpTime=0\n", With([](TLoaded& l) { l.Fifty = false; })},
        LoadCase{"75 us greyed", "[Settings]\nPreEmphasis=0\nPreEmpTime=0\n", With([](TLoaded& l) {
                     l.Fifty = false;
                     l.PreEmphasis = false;
                 })},
        LoadCase{"monitor off", "[Settings]\nOutputPeak=0\n",
                 With([](TLoaded& l) { l.Monitor = false; })}));

// No settings file is written beforehand, so the defaults are saved. The whole content is
// compared, which fixes the order of the keys as well as their values.
TEST_F(MainFormSettingsTest, CloseWritesAllElevenKeysInOrder) {
    MakeForm();
    ASSERT_TRUE(form->close());
    EXPECT_EQ(SettingsContent(),
              "[Settings]\nTop=100\nLeft=100\nInputDevice=Simulated input\n"
              "OutputDevice=Wave mapper\nBufferSize=192000\n38kSignal=1000\nPreEmphasis=1\n"
              "PreEmpTime=1\nClipper=1\nCutOff=1\nOutputPeak=1\n");
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(CarrierTables.PilotTable, nullptr) << "the close releases the carrier tables";
}

TEST_F(MainFormSettingsTest, FirstSaveCreatesTheSettingsFolder) {
    // As the file in the user's configuration folder is, the first time.
    settingsPath = folder + "/config/Quorvel/Quorvel.ini";
    MakeForm();
    ASSERT_TRUE(form->close());
    EXPECT_NE(SettingsContent().find("OutputPeak=1\n"), std::string::npos);
    EXPECT_TRUE(messages.empty());
}

// Known keys are rewritten where they stand, with the limited value and not the one read: 1000000
// is saved as 768000 and -5 as 0. The foreign section, the note and the unknown key Extra must
// survive in their places.
TEST_F(MainFormSettingsTest, CloseWritesTheLimitedValuesAndKeepsOtherLines) {
    WriteSettings(
        "[Mine]\nkeep=this\n\n[Settings]\n; a note\nBufferSize=1000000\n"
        "38kSignal=-5\nExtra=1\nPreEmpTime=0\n");
    MakeForm();
    ASSERT_TRUE(form->close());
    const std::string content = SettingsContent();
    // rfind with position 0 can match at the very start alone, so this is a "begins with" test.
    // Keys the file lacked may follow the compared part.
    EXPECT_EQ(content.rfind("[Mine]\nkeep=this\n\n[Settings]\n; a note\nBufferSize=768000\n"
                            "38kSignal=0\nExtra=1\nPreEmpTime=0\n",
                            0),
              0u)
        << content;
}

TEST_F(MainFormSettingsTest, FailedWriteIsReportedWithThePath) {
    // A regular file where the settings folder should be makes every write fail,
    // even for root.
    const std::string blocker = folder + "/blocker";
    // The temporary stream closes at the end of the statement, so the blocker is on disk before
    // the form is made.
    std::ofstream(blocker) << "x";
    settingsPath = blocker + "/Quorvel.ini";
    MakeForm();
    EXPECT_FALSE(form->SaveSettings());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Text.toStdString(), "Unable to write to " + settingsPath);
    EXPECT_EQ(messages[0].Caption, "Error");
    // The window closes all the same: a folder that stays unwritable must not
    // keep it open.
    EXPECT_TRUE(form->close());
    // The close tries to save again and fails again, which adds the second message.
    EXPECT_EQ(messages.size(), 2u);
}

// Counts the lines that open a "Settings" section.
int SettingsSections(const std::string& content) {
    int sections = 0;
    // Resuming one character past the last hit keeps the loop from finding the same place forever.
    for (std::size_t at = content.find("[Settings]"); at != std::string::npos;
         at = content.find("[Settings]", at + 1)) {
        ++sections;
    }
    return sections;
}

// If the mark were read as part of the first line, "[Settings]" would not be recognised: the load
// would give the default 192000 instead of 1000, and the save would add a second section.
TEST_F(MainFormSettingsTest, AFileWithAByteOrderMarkKeepsItAndOneSection) {
    const std::string mark = "\xEF\xBB\xBF";
    WriteSettings(mark + "[Settings]\r\nBufferSize=1000\r\n");
    EXPECT_EQ(MakeForm().BufferBar->value(), 1000);
    form->Vol38k->setValue(860);
    ASSERT_TRUE(form->close());
    const std::string content = SettingsContent();
    // The line end must stay \r\n, as the file had it.
    EXPECT_EQ(content.rfind(mark + "[Settings]\r\n", 0), 0u) << content;
    EXPECT_EQ(SettingsSections(content), 1) << content;
    EXPECT_TRUE(messages.empty());
    // A new form reads the file the first one wrote, so this covers the way back too.
    EXPECT_EQ(MakeForm().Vol38k->value(), 860) << "the saved value is read back";
}

TEST_F(MainFormSettingsTest, AWritableFileInAFolderThatTakesNoNewFileIsSaved) {
    WriteSettings("[Settings]\nBufferSize=1000\n");
    {
        // The restriction covers the load and the close, and its scope ends before the content is
        // checked. The folder takes no temporary file to rename into place, so the save has to
        // reach the existing file another way.
        TFolderWithoutWriteRights closed(folder);
        MakeForm().Vol38k->setValue(860);
        ASSERT_TRUE(form->close());
        EXPECT_TRUE(messages.empty()) << messages[0].Text.toStdString();
    }
    EXPECT_NE(SettingsContent().find("\n38kSignal=860\n"), std::string::npos);
    EXPECT_EQ(MakeForm().Vol38k->value(), 860);
}

TEST_F(MainFormSettingsTest, ASettingsFileReachedThroughALinkIsSavedToItsTarget) {
    const std::string target = folder + "/shared/Quorvel.ini";
    std::filesystem::create_directories(folder + "/shared");
    std::ofstream(target) << "[Settings]\nBufferSize=1000\n";
    // A relative link is resolved from the folder that holds the link, not from the working
    // folder.
    std::filesystem::create_symlink("shared/Quorvel.ini", settingsPath);
    MakeForm().Vol38k->setValue(860);
    ASSERT_TRUE(form->close());
    // symlink_status looks at the link itself. A save that renamed a new file onto this path would
    // have replaced the link with a regular file and left the target old.
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(settingsPath)));
    EXPECT_NE(SettingsContent().find("\n38kSignal=860\n"), std::string::npos);
    EXPECT_EQ(MakeForm().Vol38k->value(), 860);
}

// How often a file named `name` is renamed into `folder` while `act` runs:
// every crash-safe save is one such rename. The creations of the temporary
// files are watched too: the system merges an event into an identical one
// just before it, so renames in a row alone would count as one.
int RenamesInto(const std::string& folder, const std::string& name,
                const std::function<void()>& act) {
    // Without IN_NONBLOCK the last read would wait for further events; with it the read fails once
    // the queue is empty, and the loop ends.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    // The watch must be in place before act runs, since inotify reports nothing that happened
    // earlier.
    EXPECT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    act();
    int renames = 0;
    // The bytes are read as inotify_event records, so the buffer needs that type's alignment.
    alignas(inotify_event) char events[64 * 1024];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            // Creations are skipped here. The name is padded with null bytes, so it is compared as
            // a C string and not by its length.
            if ((event->mask & IN_MOVED_TO) && event->len > 0 && name == event->name) {
                ++renames;
            }
            // Records vary in size: the fixed header is followed by len bytes of name, padding
            // included.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    return renames;
}

// Values of three sections change: Settings, RDS and Signal. One rename means they were written
// together; a save per section would count more, and a crash between two of them could leave a
// mixed file.
TEST_F(MainFormSettingsTest, ACloseSavesTheWholeRecordOnce) {
    WriteSettings("[Mine]\nkeep=this\n[Settings]\nBufferSize=1000\n[RDS]\nEnabled=1\nPI=C201\n");
    MakeForm().Vol38k->setValue(860);
    form->FRds.Ps = "QUORVEL";
    form->FPreciseCarriers = !form->FPreciseCarriers;
    // The ASSERT inside the lambda leaves just the lambda, so the count is still taken and
    // compared if the close fails.
    EXPECT_EQ(RenamesInto(folder, "Quorvel.ini", [&] { ASSERT_TRUE(form->close()); }), 1);
    const std::string content = SettingsContent();
    EXPECT_EQ(content.rfind("[Mine]\nkeep=this\n[Settings]\nBufferSize=1000\n", 0), 0u) << content;
    for (const char* line : {"\n38kSignal=860\n", "\nOutputPeak=1\n", "\nPS=QUORVEL\n",
                             "\n[Signal]\nPreciseCarriers="}) {
        EXPECT_NE(content.find(line), std::string::npos) << line << " in\n" << content;
    }
    EXPECT_TRUE(messages.empty());
}

// The offscreen platform has one screen; its geometry decides.
TEST_F(MainFormSettingsTest, AWindowStoredOffEveryScreenOpensOnThePrimaryOne) {
    // The full geometry places the stored positions, while the work area, which leaves out space
    // such as panels, is where a rescued window must fit.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect workArea = QGuiApplication::primaryScreen()->availableGeometry();
    // The flag says whether the stored position is kept. What matters is that the title bar can be
    // reached: 5 pixels above the top edge is accepted, 60 is not, and a window partly past the
    // left or bottom edge stays.
    const std::pair<QPoint, bool> cases[] = {
        {{5000, -3000}, false},                             // a monitor that has gone
        {{screen.left() + 100, screen.top() - 60}, false},  // title bar above the top
        {{screen.right() - 100, screen.top() - 5}, true},   // title bar still within reach
        {{screen.left() - 300, screen.bottom() - 50}, true},
    };
    for (const auto& [stored, stays] : cases) {
        WriteSettings("[Settings]\nTop=" + std::to_string(stored.y()) +
                      "\nLeft=" + std::to_string(stored.x()) + "\n");
        TMainForm& f = MakeForm();
        if (stays) {
            EXPECT_EQ(f.pos(), stored);
        } else {
            // The whole window has to lie inside the work area, not just its corner.
            EXPECT_TRUE(workArea.contains(QRect(f.pos(), f.size())))
                << stored.x() << ", " << stored.y() << " opened at " << f.x() << ", " << f.y();
        }
        ASSERT_TRUE(f.close());
        // For a window that was moved, the file must now hold the new position; the unreachable
        // one must not come back at the next start.
        EXPECT_NE(SettingsContent().find("Top=" + std::to_string(f.y()) +
                                         "\nLeft=" + std::to_string(f.x()) + "\n"),
                  std::string::npos)
            << "the close stores where the window was";
    }
}

}  // namespace
}  // namespace quorvel
