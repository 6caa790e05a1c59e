// quorvel-run's parts for RDS and for its sleeping main loop, without a sound
// server: the RadioText file followed as a playout system rewrites and removes
// it, what the feed publishes to the encoder and tells the events log, and the
// wake-ups that end the loop's sleep.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "control/LineCommands.h"
#include "settings/RadioTextFile.h"
#include "signal/RdsParams.h"
#include "tools/run/LoopWake.h"
#include "tools/run/RdsFeed.h"
#include "tools/run/RdsFeedControl.h"

namespace quorvel {
namespace {

class RadioTextFileTest : public ::testing::Test {
  public:
    void SetUp() override {
        char name[] = "/tmp/quorvel-rt-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        Folder = name;
        Path = Folder + "/rt.txt";
    }
    void TearDown() override {
        std::remove(Path.c_str());
        std::remove((Path + ".new").c_str());
        rmdir(Folder.c_str());
    }
    // As playout systems save: a new file renamed over the old one.
    void Replace(const std::string& text) {
        std::ofstream(Path + ".new", std::ios::binary) << text;
        ASSERT_EQ(std::rename((Path + ".new").c_str(), Path.c_str()), 0);
    }
    // As an editor may save: the same file truncated and written again.
    void Rewrite(const std::string& text) { std::ofstream(Path, std::ios::binary) << text; }

    std::string Folder, Path;
};

using TLook = TRadioTextFile::TLook;

TEST_F(RadioTextFileTest, FollowsTheFileAndTellsAnAbsenceOnce) {
    struct TStep {
        const char* What;
        std::function<void(RadioTextFileTest&)> Do;
        TLook Expected;
        std::string Text;
        bool Readable = true;
    };
    const TStep steps[] = {
        {"first read", [](auto& t) { t.Replace("Artist - Title\nsecond line\n"); }, TLook::Changed,
         "Artist - Title"},
        {"unchanged", [](auto&) {}, TLook::Same, "Artist - Title"},
        {"renamed over", [](auto& t) { t.Replace("Next song\r\n"); }, TLook::Changed, "Next song"},
        {"written in place", [](auto& t) { t.Rewrite("\xEF\xBB\xBFNews at nine"); }, TLook::Changed,
         "News at nine"},
        {"removed", [](auto& t) { std::remove(t.Path.c_str()); }, TLook::Unreadable, "News at nine",
         false},
        {"still away", [](auto&) {}, TLook::Same, "News at nine", false},
        {"back", [](auto& t) { t.Replace("Back again\n"); }, TLook::Back, "Back again"},
        // Longer than a RadioText: refused whole, never cut; told once.
        {"a line of 65 characters",
         [](auto& t) { t.Replace(std::string(65, 'L') + "\n"); }, TLook::Unreadable,
         "Back again", false},
        {"still too long", [](auto&) {}, TLook::Same, "Back again", false},
        {"64 characters", [](auto& t) { t.Replace(std::string(64, 'S') + "\n"); }, TLook::Back,
         std::string(64, 'S')},
        {"a folder in its place",
         [](auto& t) {
             std::remove(t.Path.c_str());
             mkdir(t.Path.c_str(), 0700);
         },
         TLook::Unreadable, std::string(64, 'S'), false},
        {"back once more",
         [](auto& t) {
             rmdir(t.Path.c_str());
             t.Replace("");
         },
         TLook::Back, ""},
    };
    TRadioTextFile file(Path);
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.What);
        step.Do(*this);
        EXPECT_EQ(file.Look(), step.Expected);
        EXPECT_EQ(file.Text(), step.Text);
        EXPECT_EQ(file.Readable(), step.Readable);
    }
}

TEST_F(RadioTextFileTest, SaysWhyItCannotReadAndNeverWaitsOnAPipe) {
    TRadioTextFile missing(Path);
    EXPECT_EQ(missing.Look(), TLook::Unreadable);
    EXPECT_EQ(missing.Problem(), "the RadioText file \"" + Path + "\" does not exist");
    ASSERT_EQ(mkfifo(Path.c_str(), 0600), 0);
    TRadioTextFile pipe(Path);
    EXPECT_EQ(pipe.Look(), TLook::Unreadable);
    EXPECT_EQ(pipe.Problem(), "the RadioText file \"" + Path + "\" is not a plain file");
}

// The feed publishes what the encoder sends; each change of the text toggles
// the A/B flag, and the log hears of each change and of the file's absence once.
TEST_F(RadioTextFileTest, TheFeedPublishesTheFilesTextAndTellsTheLog) {
    ResetRdsParams();
    std::vector<std::string> events;
    TRdsFeed feed([&](const std::string& text, bool) { events.push_back(text); });
    TRdsSettings settings;
    settings.On = true;
    settings.Pi = 0xC201;
    settings.Ps = "Quorvel";
    settings.Rt = "not this one: the file wins";
    settings.RtFile = Path;
    Replace("First\n");
    std::string error;
    ASSERT_TRUE(feed.Begin(settings, error)) << error;
    feed.TellOn();

    auto onAir = [] {
        TRdsContent content;
        EXPECT_TRUE(ReadRdsContent(content));
        return content;
    };
    const TRdsContent first = onAir();
    EXPECT_TRUE(first.On);
    EXPECT_EQ(first.Pi, 0xC201);
    EXPECT_EQ(first.Rt, RdsRadioText("First"));

    feed.Tick(0);  // nothing new
    Replace("Second\n");
    feed.Tick(0);
    const TRdsContent second = onAir();
    EXPECT_EQ(second.Rt, RdsRadioText("Second"));
    EXPECT_NE(second.RtAbFlag, first.RtAbFlag);

    std::remove(Path.c_str());
    feed.Tick(0);
    feed.Tick(0);
    EXPECT_EQ(onAir(), second) << "the last text stays on air, unchanged";
    Replace("Second\n");
    feed.Tick(0);
    EXPECT_EQ(onAir(), second) << "the same text again is no new text";

    TRdsSettings off = settings;
    off.On = false;
    feed.Change(off);
    EXPECT_FALSE(onAir().On);

    const std::vector<std::string> expected = {
        "RDS on: PI C201, PS \"Quorvel\", PTY 0, level 4 %, RadioText \"First\" from \"" + Path +
            "\"",
        "RadioText \"Second\"",
        "the RadioText file \"" + Path + "\" does not exist; RadioText \"Second\" stays on air",
        "the RadioText file \"" + Path + "\" can be read again",
        "RDS off",
    };
    EXPECT_EQ(events, expected);
    ResetRdsParams();
}

// SIGHUP's settings: a new name is told, a new text toggles the flag, and a
// file named anew that cannot be read keeps the text on air.
TEST_F(RadioTextFileTest, NewSettingsChangeWhatIsOnAir) {
    ResetRdsParams();
    std::vector<std::string> events;
    TRdsFeed feed([&](const std::string& text, bool) { events.push_back(text); });
    TRdsSettings settings;
    settings.On = true;
    settings.Pi = 0x1234;
    settings.Rt = "Typed text";
    std::string error;
    ASSERT_TRUE(feed.Begin(settings, error));
    TRdsContent before;
    ASSERT_TRUE(ReadRdsContent(before));

    settings.Ps = "New name";
    settings.Rt = "Another text";
    feed.Change(settings);
    TRdsContent after;
    ASSERT_TRUE(ReadRdsContent(after));
    EXPECT_EQ(after.Rt, RdsRadioText("Another text"));
    EXPECT_NE(after.RtAbFlag, before.RtAbFlag);

    settings.RtFile = Path + ".missing";
    feed.Change(settings);
    TRdsContent kept;
    ASSERT_TRUE(ReadRdsContent(kept));
    EXPECT_EQ(kept, after);

    const std::vector<std::string> expected = {
        "RDS changed: PI 1234, PS \"New name\", PTY 0, level 4 %",
        "RadioText \"Another text\"",
        "the RadioText file \"" + Path +
            ".missing\" does not exist; RadioText \"Another text\" "
            "stays on air",
    };
    EXPECT_EQ(events, expected);
    ResetRdsParams();
}

// The control protocols take the feed's path: what they change is published
// and told as SIGHUP's changes are; a clock they set moves the clock groups.
TEST(RdsFeedControl, ProtocolsChangeWhatIsOnAirThroughTheFeed) {
    ResetRdsParams();
    std::vector<std::string> events;
    TRdsFeed feed([&](const std::string& text, bool) { events.push_back(text); });
    TRdsSettings settings;
    settings.On = true;
    settings.Pi = 0x1234;
    settings.Ct = true;
    std::string error;
    ASSERT_TRUE(feed.Begin(settings, error));
    TRdsFeedControl control(feed);

    EXPECT_EQ(RunLineCommand("RT=Sisters - Tonight", control), "OK");
    EXPECT_EQ(RunLineCommand("PTY=5", control), "OK");
    TRdsContent onAir;
    ASSERT_TRUE(ReadRdsContent(onAir));
    EXPECT_EQ(onAir.Rt, RdsRadioText("Sisters - Tonight"));
    EXPECT_EQ(onAir.Pty, 5);
    EXPECT_EQ(events, (std::vector<std::string>{
                          "RadioText \"Sisters - Tonight\"",
                          "RDS changed: PI 1234, PS \"\", PTY 5, CT, level 4 %"}));

    // 2025-12-16 13:47 UTC, an hour east, whatever the system clock says.
    const std::time_t set = 20438LL * 86400 + 13 * 3600 + 47 * 60;
    control.SetClock(set, 3600);
    feed.Tick(std::time(nullptr));
    EXPECT_EQ(UnpackRdsClock(ReadRdsClockWord()), (TRdsClock{61025, 13, 47, 2}));
    ResetRdsParams();
}

void WakeOnUsr1(int) {
    TLoopWake::WakeFromSignal();
}

// The loop's sleep ends for a wake-up that came before it, from another
// thread or from a signal's handler; without one it runs its time.
TEST(LoopWake, EndsTheSleepForEveryWayOfWaking) {
    TLoopWake wake;
    EXPECT_FALSE(wake.Sleep(0.01)) << "nobody woke it";
    wake.Wake();
    EXPECT_TRUE(wake.Sleep(600)) << "a wake-up before the sleep is kept";
    EXPECT_FALSE(wake.Sleep(0.01)) << "and consumed";

    std::thread other([&] { wake.Wake(); });
    EXPECT_TRUE(wake.Sleep(600));
    other.join();

    wake.WakeOnSignals();
    std::signal(SIGUSR1, WakeOnUsr1);
    std::raise(SIGUSR1);
    EXPECT_TRUE(wake.Sleep(600));
    std::signal(SIGUSR1, SIG_DFL);

    // A control client's bytes end it too, without counting as a wake-up.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::vector<pollfd> also = {{pair[0], POLLIN, 0}};
    ASSERT_EQ(::write(pair[1], "?", 1), 1);
    EXPECT_FALSE(wake.Sleep(600, also));
    EXPECT_TRUE(also.back().revents & POLLIN);
    ::close(pair[0]);
    ::close(pair[1]);
}

}  // namespace
}  // namespace quorvel
