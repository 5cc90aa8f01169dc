/*
 * Runs two threads of random allocations and releases against one shared heap, first through a
 * CHeap object, then through the BLOCKHEAP functions that address a heap by slot number. Churn
 * drives both tests through a pair of callables, and each thread has its own seed and its own
 * counters. The heap is inspected only after both threads are joined, and must then be one single
 * free block again.
 */
#include "Memory/BlockHeap.h"
#include "Memory/CHeap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr int kRounds = 20000;
constexpr std::size_t kKeep = 24;

// Allocates and releases at random, keeping a few blocks live, then releases them all.
template <class AllocFn, class FreeFn> void Churn(unsigned seed, AllocFn alloc, FreeFn release, int* failures)
{
    std::mt19937 rng(seed);
    std::vector<void*> live;
    for (int i = 0; i < kRounds; ++i)
    {
        // At kKeep live blocks it can only release. An empty list forces an allocation, so the
        // modulo by live.size() below never divides by zero.
        if (live.size() < kKeep && (rng() % 3 != 0 || live.empty()))
        {
            // Sizes run from 0 to 511, so a null answer to a zero-byte request counts as a failure
            // too.
            void* p = alloc(std::uint32_t(rng() % 512));
            if (p)
                live.push_back(p);
            else
                ++*failures;
        }
        else
        {
            const std::size_t at = rng() % live.size();
            release(live[at]);
            live[at] = live.back();
            live.pop_back();
        }
    }
    for (void* p : live)
        release(p);
}
} // namespace

TEST(HeapThreads, TwoThreadsShareOneCHeap)
{
    constexpr std::uint32_t kSize = 1 << 20;
    void* buffer = std::aligned_alloc(128, kSize);
    CHeap heap;
    heap.Create("SHARED", kSize, buffer);
    // Each thread writes only its own element, so the counters need no lock; the joins make them
    // readable here.
    int failures[2] = {};
    const auto run = [&](int t)
    {
        Churn(
            unsigned(t + 1), [&](std::uint32_t n) { return heap.Alloc(n, "thread", t); },
            [&](void* p) { heap.Free(p, "thread", t); }, &failures[t]);
    };
    std::thread a(run, 0);
    std::thread b(run, 1);
    a.join();
    b.join();
    const HeapStats stats = heap.GetStats();
    EXPECT_EQ(failures[0] + failures[1], 0);
    EXPECT_EQ(stats.used, 0u);
    EXPECT_EQ(stats.allocCount, stats.freeCount);
    EXPECT_EQ(heap.CountFreeBlocks(), 1u);
    EXPECT_EQ(heap.LargestFreeBlock(), kSize - 64);
    EXPECT_FALSE(heap.IsBusy());
    heap.Close();
    std::free(buffer);
}

TEST(HeapThreads, TwoThreadsShareOneBlockHeap)
{
    constexpr int kSlot = 6;
    constexpr std::uint32_t kSize = 1 << 20;
    void* buffer = std::aligned_alloc(128, kSize);
    const std::uint32_t span =
        BLOCKHEAP_create(kSlot, "SHARED", buffer, kSize, 16, 128, 0, false, false, true);
    ASSERT_NE(span, 0u);
    int failures[2] = {};
    int refused[2] = {};
    const auto run = [&](int t)
    {
        Churn(
            unsigned(t + 7),
            [&](std::uint32_t n) { return BLOCKHEAP_alloc("thread", std::int32_t(n), kSlot); },
            [&](void* p) { refused[t] += BLOCKHEAP_free(p) ? 0 : 1; }, &failures[t]);
    };
    std::thread a(run, 0);
    std::thread b(run, 1);
    a.join();
    b.join();
    EXPECT_EQ(failures[0] + failures[1], 0);
    EXPECT_EQ(refused[0] + refused[1], 0);
    EXPECT_EQ(BLOCKHEAP_freecount(kSlot), 1u);
    ASSERT_NE(BLOCKHEAP_firstfree(kSlot), nullptr);
    // The span returned at creation must be whole again, which shows that the freed neighbours
    // were merged.
    EXPECT_EQ(BLOCKHEAP_firstfree(kSlot)->size, span);
    BLOCKHEAP_destroy(kSlot);
    std::free(buffer);
}
