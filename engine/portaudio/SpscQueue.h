#pragma once
// A bounded single-producer / single-consumer queue of trivially copyable items.
// Neither side ever blocks, allocates or makes a system call, so one side may be
// a real-time audio callback. Exactly one thread pushes and one pops at a time;
// a side may pass to another thread only across a synchronising event (thread
// start or join, a stream stop that waits for the callback to end).

#include <array>
#include <atomic>
#include <cstddef>

namespace quorvel {

template <typename T, size_t Capacity>
class TSpscQueue {
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0,
                  "capacity must be a power of two");

  public:
    // Producer side. False when the queue is full.
    bool Push(const T& item) {
        const size_t tail = Tail.load(std::memory_order_relaxed);
        if (tail - Head.load(std::memory_order_acquire) == Capacity)
            return false;
        Items[tail & (Capacity - 1)] = item;
        Tail.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Consumer side. False when the queue is empty.
    bool Pop(T& item) {
        const size_t head = Head.load(std::memory_order_relaxed);
        if (head == Tail.load(std::memory_order_acquire))
            return false;
        item = Items[head & (Capacity - 1)];
        Head.store(head + 1, std::memory_order_release);
        return true;
    }

    // Consumer side: the next item without taking it. False when empty.
    bool Peek(T& item) const {
        const size_t head = Head.load(std::memory_order_relaxed);
        if (head == Tail.load(std::memory_order_acquire))
            return false;
        item = Items[head & (Capacity - 1)];
        return true;
    }

    // Either side; exact only when the other side is idle.
    size_t Size() const {
        return Tail.load(std::memory_order_acquire) - Head.load(std::memory_order_acquire);
    }

    static constexpr size_t capacity() { return Capacity; }

  private:
    std::array<T, Capacity> Items{};
    // Apart, so the two sides do not share a cache line.
    alignas(64) std::atomic<size_t> Head{0};  // written by the consumer
    alignas(64) std::atomic<size_t> Tail{0};  // written by the producer
};

}  // namespace quorvel
