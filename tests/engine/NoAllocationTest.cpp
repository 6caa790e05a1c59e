// The streaming path allocates nothing: global operator new/delete are replaced
// by counting versions that count only while armed, and a stream runs armed
// for a while (with capture on, drift corrections and the simulated devices).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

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

class NoAllocation : public ::testing::TestWithParam<int> {};

TEST_P(NoAllocation, WhileStreaming) {
    TTempWorkingDirectory directory;
    TVirtualRig rig(GetParam());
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

    armed = true;
    rig.Run(5.0, 0.01);
    armed = false;
    EXPECT_EQ(allocations.load(), 0u);
    EXPECT_GT(rig.Engine.SCup.load(), 0u);
    EXPECT_TRUE(rig.Engine.CaptureOpen());
    EXPECT_EQ(rig.Engine.Rc.load(), 0);
    EXPECT_TRUE(rig.Host.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Positions, NoAllocation, ::testing::Values(768, 192000));

}  // namespace
}  // namespace quorvel::testing
