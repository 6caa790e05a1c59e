// The parts of quorvel-run's service mode that need no sound server: its
// options, the watch that tells a held stream from a lost one, the watchdog's
// feeds, the configured devices looked up in changing lists, and the notify
// protocol's addressing.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tools/run/DeviceChoice.h"
#include "tools/run/RunOptions.h"
#include "tools/run/ServiceNotifier.h"
#include "tools/run/StreamWatch.h"
#include "tools/run/WatchdogFeed.h"

namespace quorvel {
namespace {

TEST(ServiceOptions, SetTheRunOrSayWhatIsWrong) {
    struct TCase {
        std::vector<std::string> Args;
        TLogMode Log;
        double SummaryMinutes, GiveUpAfter;
        std::string Error;  // empty: accepted
    };
    const TCase cases[] = {
        {{}, TLogMode::Seconds, 15, 0, ""},
        {{"--log", "events"}, TLogMode::Events, 15, 0, ""},
        {{"--log", "events", "--log", "seconds"}, TLogMode::Seconds, 15, 0, ""},
        {{"--summary-minutes", "0.5", "--give-up-after", "30"}, TLogMode::Seconds, 0.5, 30, ""},
        {{"--summary-minutes", "0"}, TLogMode::Seconds, 0, 0, ""},
        {{"--log", "journal"}, TLogMode::Seconds, 15, 0,
         "--log takes \"seconds\" or \"events\", not \"journal\""},
        {{"--log"}, TLogMode::Seconds, 15, 0, "--log needs a value"},
        {{"--give-up-after", "-1"}, TLogMode::Seconds, 15, 0,
         "--give-up-after takes a number from 0 to 1000000000, not \"-1\""},
        {{"--summary-minutes", "1441"}, TLogMode::Seconds, 15, 0,
         "--summary-minutes takes a number from 0 to 1440, not \"1441\""},
    };
    for (const TCase& c : cases) {
        TRunOptions options;
        std::string error;
        const bool accepted = ParseRunOptions(c.Args, options, error);
        EXPECT_EQ(error, c.Error);
        if (!accepted || !c.Error.empty())
            continue;
        EXPECT_EQ(options.Log, c.Log);
        EXPECT_EQ(options.SummaryMinutes, c.SummaryMinutes);
        EXPECT_EQ(options.GiveUpAfter, c.GiveUpAfter);
        EXPECT_EQ(options.Arguments, c.Args) << "kept for the re-read on SIGHUP";
    }
}

// Completions every 50 ms of both sides, from `from` to `to`, looked at every 10 ms;
// the changes the watch reported.
class TFeed {
  public:
    explicit TFeed(TStreamWatch& watch) : Watch(watch) {}

    TStreamLook Look{0, 0, true};
    std::vector<std::pair<double, TStreamWatch::TChange>> Changes;

    void Run(double from, double to, bool input, bool output, bool streaming = true) {
        Look.Streaming = streaming;
        for (long tick = std::lround(from * 100); tick < std::lround(to * 100); ++tick) {
            const bool due = tick % 5 == 0;
            if (due && input)
                ++Look.InputsDone;
            if (due && output)
                ++Look.OutputsDone;
            const double t = static_cast<double>(tick) / 100;
            const auto change = Watch.Look(Look, t);
            if (change != TStreamWatch::TChange::None)
                Changes.emplace_back(t, change);
        }
    }

  private:
    TStreamWatch& Watch;
};

TEST(StreamWatch, HoldsAStreamOnlyWhileBothSidesComplete) {
    using TChange = TStreamWatch::TChange;
    TStreamWatch watch(1.0, 0.0);
    TFeed feed(watch);
    feed.Run(0.0, 0.4, true, true);
    EXPECT_TRUE(feed.Changes.empty()) << "held before completions ran for a while";
    feed.Run(0.4, 2.0, true, true);
    ASSERT_EQ(feed.Changes.size(), 1u);
    EXPECT_EQ(feed.Changes[0].second, TChange::Held);
    EXPECT_NEAR(feed.Changes[0].first, 0.5, 0.02);

    feed.Changes.clear();
    feed.Run(2.0, 4.0, true, false);  // the output stalls
    ASSERT_EQ(feed.Changes.size(), 1u);
    EXPECT_EQ(feed.Changes[0].second, TChange::Lost);
    EXPECT_NEAR(feed.Changes[0].first, 3.0, 0.06);
    EXPECT_NEAR(watch.LostSince(), feed.Changes[0].first, 1e-9);

    // A dead device hands its buffers back at once: a burst is no stream.
    feed.Changes.clear();
    feed.Look.OutputsDone += 16;
    feed.Run(4.0, 4.9, true, false);
    EXPECT_TRUE(feed.Changes.empty()) << "a burst of returned buffers counted as a stream";

    feed.Run(4.9, 6.0, true, true);
    ASSERT_EQ(feed.Changes.size(), 1u);
    EXPECT_EQ(feed.Changes[0].second, TChange::Held);
    EXPECT_TRUE(watch.EverHeld());

    // Stopped and started on purpose: a gap of 0.8 s, and the new stream runs.
    feed.Changes.clear();
    watch.Restarted(6.8);
    feed.Run(6.8, 8.0, true, true);
    EXPECT_TRUE(feed.Changes.empty()) << "a stop and start on purpose counted as a loss";
    watch.Restarted(8.8);
    feed.Run(8.8, 10.0, false, false);
    ASSERT_EQ(feed.Changes.size(), 1u) << "a new stream that never runs";
    EXPECT_EQ(feed.Changes[0].second, TChange::Lost);
    EXPECT_NEAR(feed.Changes[0].first, 9.81, 0.02);
    feed.Run(10.0, 11.0, true, true);

    feed.Changes.clear();
    feed.Run(11.0, 11.1, true, true, false);  // the engine stops the stream
    ASSERT_EQ(feed.Changes.size(), 1u);
    EXPECT_EQ(feed.Changes[0].second, TChange::Lost);
    EXPECT_NEAR(feed.Changes[0].first, 11.0, 1e-9);
}

// Ten seconds of a run whose engine shows life every 50 ms but for one quiet
// spell, the feeds looked for every 10 ms with the manager's limit at 2 s: fed
// every second while the engine lives, through quiet spells shorter than the
// stuck limit (a restart's drain), no longer once it has been quiet for that
// long, and at once when it lives again.
TEST(WatchdogFeed, FeedsWhileTheEngineLivesAndNotOnceItIsStuck) {
    static_assert(TWatchdogFeed::kStuckAfter == 3.0, "the cases below are for 3 s");
    struct TCase {
        const char* What;
        double QuietFrom, QuietTo;
        double LongestGap, LastFeed;
    } const cases[] = {
        {"a stream that runs", 20, 20, 1.0, 9.0},
        {"a restart's drain quiet for 2.5 s", 3.0, 5.5, 1.0, 9.0},
        {"stuck from 3 s on", 3.0, 20, 1.0, 5.0},
        {"stuck for 5 s, then alive again", 2.0, 7.0, 3.0, 9.0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TWatchdogFeed feed(1.0);
        std::vector<double> fed;
        for (int tick = 0; tick < 1000; ++tick) {
            const double now = tick / 100.0;
            if (tick % 5 == 0 && (now < c.QuietFrom || now >= c.QuietTo))
                feed.Life(now);
            if (feed.Due(now))
                fed.push_back(now);
        }
        ASSERT_FALSE(fed.empty());
        double longest = 0;
        for (size_t i = 1; i < fed.size(); ++i) longest = std::max(longest, fed[i] - fed[i - 1]);
        EXPECT_NEAR(longest, c.LongestGap, 0.011);
        EXPECT_NEAR(fed.back(), c.LastFeed, 0.011);
    }
    TWatchdogFeed none(0);
    none.Life(0);
    EXPECT_FALSE(none.Due(0)) << "no manager's watchdog, no feeds";
}

// A configured device looked up in the lists that rescans bring: missing while
// the sound system lacks it (never the default entry in its place), found
// again under another number, and looked for by its name once found.
TEST(DeviceChoice, FollowsTheDeviceThroughChangingLists) {
    using TResult = TDeviceLookup::TResult;
    constexpr int kMissing = -1, kRefused = -2;
    using TList = std::vector<std::string>;
    const TList none{"Wave mapper"};
    const TList server{"Wave mapper", "quorvel_b_in", "quorvel_a_in"};
    const TList renumbered{"Wave mapper", "quorvel_a_in", "quorvel_b_in"};
    struct TCase {
        const char* Option;
        const char* Remembered;
        std::vector<TList> Scans;
        std::vector<int> Entries;
    } const cases[] = {
        {"quorvel_a_in", "", {none, server, renumbered}, {kMissing, 2, 1}},
        {"a_in", "", {server, renumbered, none}, {2, 1, kMissing}},
        {"2", "", {server, renumbered}, {2, 1}},  // the device, not the number
        {"", "quorvel_a_in", {none, renumbered}, {kMissing, 1}},
        {"", "", {none, server}, {0, 0}},
        {"", "Wave mapper", {none}, {0}},
        {"quorvel", "", {server}, {kRefused}},
        {"quorvel_a_in", "quorvel_b_in", {server}, {2}},  // the option over the file
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Option) + " / " + c.Remembered);
        TDeviceChoice choice(c.Option, c.Remembered);
        for (size_t i = 0; i < c.Scans.size(); ++i) {
            const TDeviceLookup found = choice.Find(c.Scans[i]);
            const int entry = found.Result == TResult::Found     ? found.Entry
                              : found.Result == TResult::Missing ? kMissing
                                                                 : kRefused;
            EXPECT_EQ(entry, c.Entries[i]) << "scan " << i << ": " << found.Problem;
            EXPECT_EQ(found.Problem.empty(), found.Result == TResult::Found) << found.Problem;
        }
    }
}

// systemd names an abstract socket with a leading '@'.
TEST(ServiceNotifier, SendsToAnAbstractSocket) {
    const std::string name = "quorvel-notify-test-" + std::to_string(getpid());
    const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address),
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())),
              0);
    ::setenv("NOTIFY_SOCKET", ("@" + name).c_str(), 1);
    ::setenv("WATCHDOG_USEC", "3000000", 1);
    ::setenv("WATCHDOG_PID", std::to_string(getpid() + 1).c_str(), 1);
    {
        TServiceNotifier notifier;
        EXPECT_TRUE(notifier.Send("READY=1\n"));
        EXPECT_EQ(notifier.WatchdogInterval(), 0) << "the watchdog is another process's";
    }
    ::setenv("WATCHDOG_PID", std::to_string(getpid()).c_str(), 1);
    EXPECT_EQ(TServiceNotifier().WatchdogInterval(), 1.5);
    ::unsetenv("NOTIFY_SOCKET");
    ::unsetenv("WATCHDOG_USEC");
    ::unsetenv("WATCHDOG_PID");
    EXPECT_FALSE(TServiceNotifier().Send("READY=1\n")) << "no manager, nothing sent";

    char buffer[64] = {};
    EXPECT_EQ(::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT), 8);
    EXPECT_STREQ(buffer, "READY=1\n");
    ::close(socket);
}

}  // namespace
}  // namespace quorvel
