/*
 * Compares the thread id with what the kernel reports, on the test's own thread and on several
 * threads alive together. The id must be stable, nonzero and unique among live threads, because
 * locks use it to name their owner.
 */
#include <gtest/gtest.h>

#include "foundation/platform/thread.h"

#include <unistd.h>

#include <latch>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(CurrentThreadId, IsTheKernelThreadIdAndStable) {
    const qx::u32 id = qx::current_thread_id();
    EXPECT_EQ(id, static_cast<qx::u32>(::gettid()));
    EXPECT_EQ(qx::current_thread_id(), id);
    EXPECT_NE(id, 0u) << "0 marks a free lock";
}

TEST(CurrentThreadIdConcurrency, DiffersBetweenLiveThreads) {
    constexpr int threads = 4;
    std::vector<qx::u32> ids(threads);
    std::vector<qx::u32> kernel_ids(threads);
    std::latch all_alive(threads);  // no thread ends (and frees its id) before all have one
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // Each worker writes only its own element of the presized vectors, so no lock is
            // needed.
            ids[t] = qx::current_thread_id();
            kernel_ids[t] = static_cast<qx::u32>(::gettid());
            all_alive.arrive_and_wait();
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(ids, kernel_ids);
    std::set<qx::u32> distinct(ids.begin(), ids.end());
    distinct.insert(qx::current_thread_id());
    // Four workers plus the test's own thread make five different ids.
    EXPECT_EQ(distinct.size(), threads + 1u);
}

}  // namespace
