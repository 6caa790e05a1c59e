// Every failure message with its caption, raised through the simulated device's
// fault injection, and what the engine does after it.

#include <gtest/gtest.h>

#include <functional>

#include "tests/engine/EngineTestRig.h"

namespace quorvel::testing {
namespace {

// Arms one fault at a time in the simulated devices or the ring allocator, lets the engine run
// into it, and compares the recorded messages with the expected ones, text and caption exactly.
// When a fault is armed decides what it hits: before the start it meets the set-up or the priming
// of the rings, after the start the streaming path. Set-up faults must leave the engine stopped
// and able to start again, a refused buffer must leave it playing, and a lost device must end in a
// stop. Each test builds its own rig, so device faults and messages do not carry over to the next.
constexpr int kMapper = WAVE_MAPPER;
constexpr MMRESULT kUnprepared = 34;  // the device's answer to queueing an unprepared buffer

// The stopped state that a failed start and a lost device must both end in. It uses EXPECT
// throughout, so one run reports every leftover at once. The ring and queue checks belong
// together: a header still queued after its ring memory is gone would leave the device holding a
// dead buffer.
void ExpectNothingHeld(TVirtualRig& rig) {
    TStreamEngine& e = rig.Engine;
    EXPECT_TRUE(e.FStopped.load());
    EXPECT_EQ(e.InRing.Memory, nullptr);
    EXPECT_EQ(e.OutRing.Memory, nullptr);
    EXPECT_EQ(e.PlayButtonCaption(), "Start");
    EXPECT_TRUE(rig.Host.ControlsEnabled);
    EXPECT_FALSE(rig.Sim.IsOpen(kIn, kMapper));
    EXPECT_FALSE(rig.Sim.IsOpen(kOut, kMapper));
    EXPECT_EQ(rig.Sim.QueuedHeaders(kIn, kMapper), 0u);
    EXPECT_EQ(rig.Sim.QueuedHeaders(kOut, kMapper), 0u);
    EXPECT_EQ(rig.Sim.ContractViolations(), 0u);
}

// --- set-up failures: message with caption "Error", the start fails, nothing held

struct TSetUpCase {
    const char* Name;
    std::function<void(TVirtualRig&)> Fault;
    TShownMessage Message;
    uint32_t OutputCloses;  // an input open failure closes the opened output again
    // Undoes a fault that outlasts the failed start. A refused format stays refused until it is
    // set back to MMSYSERR_NOERROR, so those cases need it; the empty default serves the cases
    // whose second start succeeds without it.
    std::function<void(TVirtualRig&)> Heal = [](TVirtualRig&) {};
};

// googletest finds this by argument-dependent lookup and prints the case's name where it would
// otherwise dump the struct's bytes.
void PrintTo(const TSetUpCase& c, std::ostream* out) {
    *out << c.Name;
}

// Ring memory that cannot be had, on every call or on the second.
void* NoMemory(size_t) {
    return nullptr;
}
// Global because a plain allocator function has nowhere else to keep its state between calls.
bool secondAllocationFails = false;
void* FirstBlockOnly(size_t bytes) {
    // The flag flips before it is tested. Starting from false, the first call makes it true and
    // returns a block; the second makes it false and returns null.
    secondAllocationFails = !secondAllocationFails;
    return secondAllocationFails ? std::malloc(bytes) : nullptr;
}
void* WithMalloc(size_t bytes) {
    return std::malloc(bytes);
}

class SetUpFailure : public ::testing::TestWithParam<TSetUpCase> {};

TEST_P(SetUpFailure, ShowsItsMessageAndStopsCleanly) {
    const TSetUpCase& c = GetParam();
    TVirtualRig rig;
    c.Fault(rig);
    rig.Engine.PlayButtonClick();
    // Comparing whole vectors also demands that there is exactly one message, so a follow-up error
    // shown during the clean-up would fail here.
    EXPECT_EQ(rig.Host.Messages(), std::vector<TShownMessage>{c.Message});
    ExpectNothingHeld(rig);
    // With the output known to be closed by now, 0 means that the start failed before opening it,
    // and 1 that it was opened and closed exactly once. A second close would show up as 2.
    EXPECT_EQ(rig.Sim.CloseCount(kOut, kMapper), c.OutputCloses);
    EXPECT_EQ(rig.Engine.Rc.load(), 0);
    // The next start works again.
    rig.Host.ClearMessages();
    // Set in every case, though only two replaced the allocator; without it those two would run
    // out of memory again on the second start.
    rig.Engine.SetRingAllocator(&WithMalloc);
    c.Heal(rig);
    EXPECT_TRUE(rig.Engine.StartStream());
    EXPECT_TRUE(rig.Host.Messages().empty());
}

// The number in a message is the device's result code in decimal, for example WAVERR_BADFORMAT as
// 32 and MMSYSERR_NOMEM as 7. The captions are compared with their case: the restart failure
// expects "error", the others "Error".
INSTANTIATE_TEST_SUITE_P(
    Faults, SetUpFailure,
    ::testing::Values(
        TSetUpCase{"OutputFormat",
                   [](TVirtualRig& r) { r.Sim.RefuseFormat(kOut, kMapper, WAVERR_BADFORMAT); },
                   {"Output format not supported: 32", "Error"},
                   0,
                   [](TVirtualRig& r) { r.Sim.RefuseFormat(kOut, kMapper, MMSYSERR_NOERROR); }},
        TSetUpCase{"InputFormat",
                   [](TVirtualRig& r) { r.Sim.RefuseFormat(kIn, kMapper, WAVERR_BADFORMAT); },
                   {"Input format not supported: 32", "Error"},
                   0,
                   [](TVirtualRig& r) { r.Sim.RefuseFormat(kIn, kMapper, MMSYSERR_NOERROR); }},
        TSetUpCase{"OutputOpen",
                   [](TVirtualRig& r) { r.Sim.FailOpen(kOut, kMapper, MMSYSERR_ALLOCATED); },
                   {"Problem creating output handle: 4", "Error"},
                   0},
        TSetUpCase{"InputOpen",
                   [](TVirtualRig& r) { r.Sim.FailOpen(kIn, kMapper, MMSYSERR_NOMEM); },
                   {"Problem creating input handle: 7", "Error"},
                   1},
        TSetUpCase{"OutputRestart",
                   [](TVirtualRig& r) {
                       r.Sim.FailCall(kOut, kMapper, TSimCall::Restart, 1, MMSYSERR_ERROR);
                   },
                   {"Start error: 1", "error"},
                   1},
        TSetUpCase{"NoRingMemory",
                   [](TVirtualRig& r) { r.Engine.SetRingAllocator(&NoMemory); },
                   {"Not enough memory for the buffers.", "Error"},
                   0},
        TSetUpCase{"NoMemoryForTheOutputRing",
                   [](TVirtualRig& r) {
                       // The flag outlives a test, so it is put back here to make sure that the
                       // first allocation of this start is the one that succeeds.
                       secondAllocationFails = false;
                       r.Engine.SetRingAllocator(&FirstBlockOnly);
                   },
                   {"Not enough memory for the buffers.", "Error"},
                   0}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- buffer failures: caption "error", the stream goes on --------------------------

struct TBufferCase {
    const char* Name;
    bool AfterStart;  // the fault hits the streaming path rather than the priming
    TSimDirection Direction;
    TSimCall Call;
    MMRESULT Result;
    // In the order shown; a single fault can raise two.
    std::vector<TShownMessage> Messages;
};

void PrintTo(const TBufferCase& c, std::ostream* out) {
    *out << c.Name;
}

class BufferFailure : public ::testing::TestWithParam<TBufferCase> {};

TEST_P(BufferFailure, ShowsItsMessageAndGoesOn) {
    const TBufferCase& c = GetParam();
    TVirtualRig rig;
    if (!c.AfterStart)
        rig.Sim.FailCall(c.Direction, kMapper, c.Call, 1, c.Result);
    // Must succeed even with a priming fault armed: a buffer refused while the rings are primed is
    // reported but does not fail the start.
    ASSERT_TRUE(rig.Engine.StartStream());
    if (c.AfterStart)
        rig.Sim.FailCall(c.Direction, kMapper, c.Call, 1, c.Result);
    // A refused buffer ends in an automatic restart, silently; the rest go on.
    rig.Run(3.0);
    // Checked after three virtual seconds, so an error reported again for later buffers would make
    // the list too long.
    EXPECT_EQ(rig.Host.Messages(), c.Messages);
    EXPECT_EQ(rig.Engine.PlayButtonCaption(), "Stop");
    // Together with the "Stop" caption this shows that the stream is playing, not caught halfway
    // through a stop or restart.
    EXPECT_FALSE(rig.Engine.FStopping.load());
    EXPECT_EQ(rig.Sim.ContractViolations(), 0u);
}

// A failed prepare does not keep the engine from queueing the buffer, so it usually brings two
// messages: in PrimeInPrepare the prepare returns 11, then the device refuses the unprepared
// buffer with 34. A failed queue or unprepare brings one. The texts are matched to the character,
// including "error5" without a colon and the carriage return before the slot number.
INSTANTIATE_TEST_SUITE_P(
    Faults, BufferFailure,
    ::testing::Values(
        TBufferCase{"PrimeInPrepare",
                    false,
                    kIn,
                    TSimCall::Prepare,
                    MMSYSERR_INVALPARAM,
                    {{"In Prepare error: 11", "error"},
                     {"Add in buffer error: " + std::to_string(kUnprepared), "error"}}},
        TBufferCase{"PrimeInAdd",
                    false,
                    kIn,
                    TSimCall::Queue,
                    MMSYSERR_INVALHANDLE,
                    {{"Add in buffer error: 5", "error"}}},
        TBufferCase{"PrimeOutPrepare",
                    false,
                    kOut,
                    TSimCall::Prepare,
                    MMSYSERR_NOMEM,
                    {{"Out Prepare error: 7", "error"},
                     {"Wave out error: " + std::to_string(kUnprepared), "error"}}},
        TBufferCase{"PrimeOutWrite",
                    false,
                    kOut,
                    TSimCall::Queue,
                    MMSYSERR_INVALHANDLE,
                    {{"Wave out error: 5", "error"}}},
        TBufferCase{"OutputUnprepare",
                    true,
                    kOut,
                    TSimCall::Unprepare,
                    MMSYSERR_INVALHANDLE,
                    {{"Output UnPrepare error: 5", "error"}}},
        TBufferCase{"InputUnprepare",
                    true,
                    kIn,
                    TSimCall::Unprepare,
                    MMSYSERR_INVALHANDLE,
                    {{"Input UnPrepare error5", "error"}}},
        TBufferCase{"OutputPrepare",
                    true,
                    kOut,
                    TSimCall::Prepare,
                    MMSYSERR_NOMEM,
                    {{"Output Prepare error: 7", "error"},
                     {"Wave out error: " + std::to_string(kUnprepared), "error"}}},
        TBufferCase{"OutputWrite",
                    true,
                    kOut,
                    TSimCall::Queue,
                    MMSYSERR_INVALHANDLE,
                    {{"Wave out error: 5", "error"}}},
        // The first requeue after the start is input slot 4.
        TBufferCase{"InputPrepareInvalidParameter",
                    true,
                    kIn,
                    TSimCall::Prepare,
                    MMSYSERR_INVALPARAM,
                    {{"Input Prepare error: 11\r4", "error"},
                     {"Add input buffer error: " + std::to_string(kUnprepared), "error"}}},
        // Other prepare failures are not reported; the add that follows is.
        TBufferCase{"InputPrepareOther",
                    true,
                    kIn,
                    TSimCall::Prepare,
                    MMSYSERR_NOMEM,
                    {{"Add input buffer error: " + std::to_string(kUnprepared), "error"}}},
        TBufferCase{"InputAdd",
                    true,
                    kIn,
                    TSimCall::Queue,
                    MMSYSERR_INVALHANDLE,
                    {{"Add input buffer error: 5", "error"}}}),
    [](const auto& info) { return std::string(info.param.Name); });

// A device that goes away mid-stream: its buffers come back, the stream drains
// and the restart's format query reports the loss; nothing is left open.
class DeviceLoss : public ::testing::TestWithParam<TSimDirection> {};

TEST_P(DeviceLoss, EndsInAReportedStop) {
    TVirtualRig rig;
    rig.Engine.PlayButtonClick();
    // Gets the stream going first, so that the loss strikes buffers in use and not the set-up.
    rig.Run(0.5, 0.01);
    rig.Sim.Disappear(GetParam(), kMapper);
    rig.Run(2.0);
    ExpectNothingHeld(rig);
    EXPECT_EQ(rig.Engine.Rc.load(), 1);
    const std::vector<TShownMessage> messages = rig.Host.Messages();
    // An ASSERT, because back() on an empty vector is undefined.
    ASSERT_FALSE(messages.empty());
    // Code 2 is MMSYSERR_BADDEVICEID, a missing device, where the set-up cases get 32 for a
    // refused format. The text must name the direction that was lost.
    const std::string expected =
        GetParam() == kOut ? "Output format not supported: 2" : "Input format not supported: 2";
    // Only the last message is fixed; others may come before it while the stream drains.
    EXPECT_EQ(messages.back(), (TShownMessage{expected, "Error"}));
}

INSTANTIATE_TEST_SUITE_P(Directions, DeviceLoss, ::testing::Values(kIn, kOut),
                         [](const auto& info) {
                             // Gives the tests readable names in place of the index that
                             // googletest would append.
                             return std::string(info.param == kIn ? "Input" : "Output");
                         });

}  // namespace
}  // namespace quorvel::testing
