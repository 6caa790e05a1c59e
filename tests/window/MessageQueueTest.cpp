// The window's message queue: one box at a time, repeats counted into the box,
// a bounded number of waiting messages, a quiet time between two boxes.

#include <gtest/gtest.h>

#include "window/MessageQueue.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using TClock = TMessageQueue::TClock;

const TClock::time_point kStart{};

// Opens the first waiting message, as the window does when its time has come.
std::string OpenNextAt(TMessageQueue& queue, TClock::time_point now) {
    const auto wait = queue.TimeToNext(now);
    EXPECT_EQ(wait, TClock::duration::zero());
    queue.OpenNext();
    return queue.OpenBoxText();
}

TEST(MessageQueue, FirstMessageOpensAtOnceAndItsRepeatsGrowItsCount) {
    TMessageQueue queue;
    EXPECT_EQ(queue.TimeToNext(kStart), std::nullopt) << "nothing waits";
    EXPECT_FALSE(queue.Post("Wave out error: 1", "error"));
    EXPECT_EQ(OpenNextAt(queue, kStart), "Wave out error: 1");
    EXPECT_EQ(queue.OpenBoxCaption(), "error");
    EXPECT_TRUE(queue.Post("Wave out error: 1", "error"));
    EXPECT_EQ(queue.OpenBoxText(), "Wave out error: 1\n\n(repeated 1 time)");
    for (int i = 0; i < 999; ++i) queue.Post("Wave out error: 1", "error");
    EXPECT_EQ(queue.OpenBoxText(), "Wave out error: 1\n\n(repeated 1000 times)");
    EXPECT_EQ(queue.Waiting(), 0u);
    queue.Dismissed(kStart + 1s);
    EXPECT_EQ(queue.TimeToNext(kStart + 1s), std::nullopt);
}

TEST(MessageQueue, WaitingMessagesOpenOneByOneAfterTheQuietTime) {
    TMessageQueue queue;
    queue.Post("Start error: 1", "error");
    queue.OpenNext();
    for (int i = 0; i < 3; ++i) queue.Post("Wave out error: 1", "error");
    queue.Post("Wave out error: 1", "Error");  // another caption: another message
    EXPECT_EQ(queue.Waiting(), 2u);
    EXPECT_EQ(queue.TimeToNext(kStart), std::nullopt) << "a box is open";

    const TClock::time_point dismissed = kStart + 5s;
    queue.Dismissed(dismissed);
    EXPECT_EQ(queue.TimeToNext(dismissed), TMessageQueue::kQuietTime);
    EXPECT_EQ(queue.TimeToNext(dismissed + 500ms), TMessageQueue::kQuietTime - 500ms);
    const TClock::time_point due = dismissed + TMessageQueue::kQuietTime;
    EXPECT_EQ(OpenNextAt(queue, due), "Wave out error: 1\n\n(repeated 2 times)");
    EXPECT_EQ(queue.OpenBoxCaption(), "error");
    queue.Dismissed(due);
    EXPECT_EQ(OpenNextAt(queue, due + TMessageQueue::kQuietTime), "Wave out error: 1");
    EXPECT_EQ(queue.OpenBoxCaption(), "Error");
}

// However many distinct messages come, only a few wait; the next box says how
// many others were dropped, the one after it no longer.
TEST(MessageQueue, WaitingIsBoundedAndDropsAreReported) {
    TMessageQueue queue;
    queue.Post("first", "error");
    queue.OpenNext();
    for (int i = 0; i < 10000; ++i)
        queue.Post("Input Prepare error: 11\r" + std::to_string(i), "error");
    EXPECT_EQ(queue.Waiting(), TMessageQueue::kWaitingLimit);
    const uint64_t dropped = 10000 - TMessageQueue::kWaitingLimit;
    EXPECT_EQ(queue.DroppedTotal(), dropped);
    queue.Post("Input Prepare error: 11\r0", "error");  // waiting already: counted, not dropped
    EXPECT_EQ(queue.DroppedTotal(), dropped);

    queue.Dismissed(kStart);
    TClock::time_point now = kStart + TMessageQueue::kQuietTime;
    EXPECT_EQ(OpenNextAt(queue, now), "Input Prepare error: 11\r0\n\n(repeated 1 time)\n(" +
                                          std::to_string(dropped) + " other messages dropped)");
    queue.Post("another", "error");
    queue.Dismissed(now);
    now += TMessageQueue::kQuietTime;
    EXPECT_EQ(OpenNextAt(queue, now), "Input Prepare error: 11\r1");
}

TEST(MessageQueue, OneDroppedMessageIsCountedInTheSingular) {
    TMessageQueue queue;
    queue.Post("open", "error");
    queue.OpenNext();
    for (size_t i = 0; i <= TMessageQueue::kWaitingLimit; ++i)
        queue.Post(std::to_string(i), "error");
    queue.Dismissed(kStart);
    EXPECT_EQ(OpenNextAt(queue, kStart + TMessageQueue::kQuietTime),
              "0\n\n(1 other message dropped)");
}

}  // namespace
}  // namespace quorvel
