#include <gtest/gtest.h>

#include <thread>

#include "engine/portaudio/SpscQueue.h"

namespace quorvel {
namespace {

TEST(SpscQueue, HoldsUpToItsCapacityInOrder) {
    TSpscQueue<int, 4> queue;
    int item = -1;
    EXPECT_FALSE(queue.Pop(item));
    for (int round = 0; round < 3; ++round) {  // the indices wrap around
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(queue.Push(10 * round + i));
        EXPECT_FALSE(queue.Push(99)) << "full";
        EXPECT_EQ(queue.Size(), 4u);
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(queue.Pop(item));
            EXPECT_EQ(item, 10 * round + i);
        }
        EXPECT_FALSE(queue.Pop(item));
    }
}

// One thread pushes, another pops: nothing lost, doubled or reordered.
TEST(SpscQueue, PassesItemsBetweenTwoThreadsExactlyOnceInOrder) {
    constexpr int kItems = 200000;
    TSpscQueue<int, 32> queue;
    std::thread producer([&] {
        for (int i = 0; i < kItems;)
            if (queue.Push(i))
                ++i;
    });
    int expected = 0;
    int item;
    while (expected < kItems) {
        if (!queue.Pop(item))
            continue;
        ASSERT_EQ(item, expected);
        ++expected;
    }
    producer.join();
    EXPECT_FALSE(queue.Pop(item));
}

}  // namespace
}  // namespace quorvel
