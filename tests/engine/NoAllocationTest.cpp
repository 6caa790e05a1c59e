// The streaming path allocates nothing: global operator new/delete are replaced
// by counting versions that count only while armed, and a stream runs armed
// for a while (with capture on, drift corrections and the simulated devices),
// also with RDS on and its content changing at every group.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <new>
#include <ostream>
#include <string>

#include "signal/RdsParams.h"
#include "signal/RdsStage.h"
#include "tests/engine/EngineTestFiles.h"
#include "tests/engine/EngineTestRig.h"

namespace {
std::atomic<bool> armed{false};
std::atomic<uint64_t> allocations{0};

void* CountedAllocate(std::size_t size) {
    if (armed.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) {
    return CountedAllocate(size);
}
void* operator new[](std::size_t size) {
    return CountedAllocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return CountedAllocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return CountedAllocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace quorvel::testing {
namespace {

struct TStreamCase {
    int Position;  // buffer slider
    bool Rds;      // on, with its content changing at every group
};

// Readable test names.
void PrintTo(const TStreamCase& c, std::ostream* os) {
    *os << c.Position << (c.Rds ? " with RDS" : "");
}

// Settings that change every field a group carries, the `round`th time: a name,
// a programme type, a text of one group (so that one going out whole shows
// that RDS was encoded), and the further groups (AF, ECC, RadioText+) on.
TRdsSettings ChangingRds(int round) {
    TRdsSettings rds;
    rds.On = true;
    rds.Pi = uint16_t(0xC201 + round % 2);
    rds.Ps = "ROUND" + std::to_string(round % 1000);
    rds.Rt = "T" + std::to_string(100 + round % 900);  // four characters: one segment
    rds.Pty = round % 32;
    rds.Ta = round % 2 == 0;
    rds.Tp = true;
    rds.Ct = true;
    rds.AfTenths = {876 + round % 200, 1047};
    rds.Ecc = 0xE0;
    rds.RtPlus = TRdsRtPlusMode::FromText;
    return rds;
}

class NoAllocation : public ::testing::TestWithParam<TStreamCase> {};

TEST_P(NoAllocation, WhileStreaming) {
    const TStreamCase& c = GetParam();
    TTempWorkingDirectory directory;
    TVirtualRig rig(c.Position);
    ResetRdsStage();
    if (c.Rds) {
        PublishRds(ChangingRds(0), ChangingRds(0).Rt);
    }
    rig.Sim.SetRateOffsetPpm(kIn, WAVE_MAPPER, 20000);  // corrections on the way
    rig.Engine.StartStream();
    rig.Run(1.0, 0.01);
    rig.Engine.WriteToFileCheckBoxClick(true);  // the file is created while armed

    // The counter itself works.
    armed = true;
    int* volatile probe = new int(1);
    delete probe;
    armed = false;
    ASSERT_EQ(allocations.exchange(0), 1u);

    const uint32_t textsBefore = RdsTextsSent();
    if (c.Rds) {
        // A new content every 40 ms, shorter than a group (88 ms), and a new
        // minute for the clock every second (a new minute takes the next
        // group). Only the encoder is counted: what the control side allocates
        // to publish it is not the streaming path's.
        std::time_t minute = 1700000000;
        for (int round = 1; round <= 125; ++round) {
            const TRdsSettings rds = ChangingRds(round);
            PublishRds(rds, rds.Rt);
            if (round % 25 == 0)
                PublishRdsClock(minute += 60, 3600);
            armed = true;
            rig.Run(0.04, 0.01);
            armed = false;
        }
    } else {
        armed = true;
        rig.Run(5.0, 0.01);
        armed = false;
    }
    EXPECT_EQ(allocations.load(), 0u);
    EXPECT_GT(rig.Engine.SCup.load(), 0u);
    EXPECT_TRUE(rig.Engine.CaptureOpen());
    EXPECT_EQ(rig.Engine.Rc.load(), 0);
    EXPECT_TRUE(rig.Host.Messages().empty());
    if (c.Rds) {
        EXPECT_GT(RdsTextsSent(), textsBefore) << "RDS went out while counted";
        PublishRds(TRdsSettings{}, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Positions, NoAllocation,
                         ::testing::Values(TStreamCase{768, false}, TStreamCase{192000, false},
                                           TStreamCase{768, true}, TStreamCase{192000, true}));

}  // namespace
}  // namespace quorvel::testing
