/*
 * Checks that the atomic add and subtract return the value from before the change, wrap at 32 bits
 * and lose nothing between threads. One test runs a table on a single thread; the other two let
 * several threads work on one plain integer and judge the outcome after joining them.
 */
#include <gtest/gtest.h>

#include "foundation/platform/atomic.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace {

struct atomic_case {
    const char* name;
    qx::u32 start;
    bool add;
    qx::u32 delta;
    qx::u32 after;
};

TEST(AtomicCounter, ReturnsTheValueBeforeTheChange) {
    // Arithmetic is modulo 2^32: 0xFFFFFFFF + 2 leaves 1, while the call still returns 0xFFFFFFFF.
    const atomic_case cases[] = {
        {"increment", 7, true, 1, 8},
        {"add a larger delta", 7, true, 5, 12},
        {"add wraps at 32 bits", 0xFFFFFFFFu, true, 2, 1},
        {"decrement", 7, false, 1, 6},
        {"subtract a larger delta", 7, false, 5, 2},
        {"subtract wraps below zero", 0, false, 1, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        qx::u32 counter = c.start;
        const qx::u32 before =
            c.add ? qx::atomic_add(&counter, c.delta) : qx::atomic_sub(&counter, c.delta);
        EXPECT_EQ(before, c.start) << c.name;
        EXPECT_EQ(qx::atomic_load(&counter), c.after) << c.name;
    }
}

TEST(AtomicCounterConcurrency, EveryIncrementSeesADistinctPreviousValue) {
    constexpr int threads = 8;
    constexpr qx::u32 rounds = 10000;
    alignas(4) qx::u32 counter = 0;  // a plain field, as in the shared records
    std::vector<std::vector<qx::u32>> seen(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is copied because the loop goes on changing it. Each thread writes only to its own
        // seen[t], so the lists need no lock.
        workers.emplace_back([&, t] {
            seen[t].reserve(rounds);
            for (qx::u32 i = 0; i < rounds; ++i) seen[t].push_back(qx::atomic_add(&counter, 1));
        });
    }
    for (auto& w : workers) w.join();

    std::vector<qx::u32> all;
    for (const auto& s : seen) all.insert(all.end(), s.begin(), s.end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), threads * rounds);
    // 80,000 sorted values equal their indexes only if each of 0 to 79,999 was returned once. A
    // lost update would return one value twice.
    for (qx::u32 i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], i) << "a previous value was lost or repeated";
    EXPECT_EQ(qx::atomic_load(&counter), threads * rounds);
}

TEST(AtomicCounterConcurrency, MixedAddsAndSubtractsBalance) {
    constexpr int pairs = 4;
    constexpr qx::u32 rounds = 20000;
    // If the subtracting threads run ahead, the counter wraps below zero; the adds bring it back
    // to 1000 all the same.
    qx::u32 counter = 1000;
    std::vector<std::thread> workers;
    for (int t = 0; t < pairs; ++t) {
        workers.emplace_back([&] {
            for (qx::u32 i = 0; i < rounds; ++i) qx::atomic_add(&counter, 3);
        });
        workers.emplace_back([&] {
            for (qx::u32 i = 0; i < rounds; ++i) qx::atomic_sub(&counter, 3);
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(qx::atomic_load(&counter), 1000u);
}

}  // namespace
