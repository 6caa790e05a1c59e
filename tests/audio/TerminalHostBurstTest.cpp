// quorvel-run's messages: a burst of one message is one line with its count,
// and what comes while the engine waits inside a call is held until it returns.

#include <gtest/gtest.h>

#include "tools/run/TerminalHost.h"

namespace quorvel {
namespace {

struct TShown {
    TTerminalHost Host{TRunSettings{}, 0, 0, {[] { return 0.0; }, [](double) {}}};
    std::vector<std::string> Lines;
    TShown() {
        Host.OnMessage([this](const std::string& line) { Lines.push_back(line); });
    }
};

TEST(TerminalHostBurst, RepeatsAreCountedAndOthersKeepTheirOrder) {
    TShown shown;
    for (int i = 0; i < 14; ++i) {
        shown.Host.ShowMessage("Wave out error: 1", "error");
        if (i == 3)
            shown.Host.ShowMessage("Start error: 1", "error");
    }
    shown.Host.RunPending();
    EXPECT_EQ(shown.Lines, (std::vector<std::string>{"error: Wave out error: 1 (14 times)",
                                                     "error: Start error: 1"}));
    EXPECT_EQ(shown.Host.Messages().size(), 15u) << "every arrival is still counted";
    shown.Host.ShowMessage("Wave out error: 1", "error");
    shown.Host.RunPending();
    EXPECT_EQ(shown.Lines.back(), "error: Wave out error: 1") << "a new burst";
}

TEST(TerminalHostBurst, HeldWhileTheEngineWaits) {
    TShown shown;
    shown.Host.ShowMessage("Wave out error: 1", "error");
    shown.Host.ProcessEvents();
    EXPECT_TRUE(shown.Lines.empty());
    shown.Host.RunPending();
    EXPECT_EQ(shown.Lines.size(), 1u);
}

TEST(TerminalHostBurst, DistinctLinesAreBounded) {
    TShown shown;
    const size_t extra = 5;
    for (size_t i = 0; i < TTerminalHost::kHeldLines + extra; ++i)
        shown.Host.ShowMessage("message " + std::to_string(i), "error");
    shown.Host.RunPending();
    ASSERT_EQ(shown.Lines.size(), TTerminalHost::kHeldLines + 1);
    EXPECT_EQ(shown.Lines.back(), "(5 further messages not shown)");
}

}  // namespace
}  // namespace quorvel
