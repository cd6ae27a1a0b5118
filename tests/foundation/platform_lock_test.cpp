/*
 * Exercises the re-entrant lock and the condition variable with real threads. The lock tests hold
 * it several times over and watch whether another thread gets in; the condition variable tests use
 * plain variables that this lock guards, changing them while holding it and then waking the
 * sleepers. Misuse of sleep is caught by a recorder that stands in for the assertion sink. Sleeps
 * in the tests only give other threads time to run.
 */
#include <gtest/gtest.h>

#include "foundation/assert.h"
#include "foundation/platform/condition_variable.h"
#include "foundation/platform/critical_section.h"
#include "foundation/platform/thread.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Records the conditions of failed assertions while a test runs.
struct assertion_recorder {
    // Static because the sink is a plain function with no object to write to. All recorders share
    // it, so use one at a time.
    static inline std::vector<std::string> conditions;
    static void record(const char*, int, const char*, const char* condition, const char*) {
        conditions.push_back(condition);
    }
    qx::testing::assert_sink previous;
    // The initializer installs the new sink and keeps the old one, which the destructor puts back
    // however the test ends.
    assertion_recorder() : previous(qx::testing::set_assert_sink(record)) { conditions.clear(); }
    ~assertion_recorder() { qx::testing::set_assert_sink(previous); }
};

// Another thread that enters the lock, notes it and leaves again.
struct contender {
    // Atomic because the test reads it while the thread runs. It is declared before the thread so
    // that it exists when the thread starts.
    std::atomic<bool> got{false};
    std::thread thread;
    explicit contender(qx::critical_section& lock)
        : thread([this, &lock] {
              lock.enter();
              got = true;
              lock.leave();
          }) {}
    // Joining waits until the thread has had the lock, so the test must leave the lock fully
    // before this object goes out of scope.
    ~contender() { thread.join(); }
};

TEST(CriticalSectionConcurrency, StaysHeldUntilTheOwnerLeftAsOftenAsItEntered) {
    qx::critical_section lock;
    lock.init();
    lock.enter();
    lock.enter();
    lock.enter();
    EXPECT_EQ(lock.depth, 3u);

    {
        contender other(lock);
        // Two of three entries are given back, so the depth is 1 and the other thread must keep
        // waiting.
        lock.leave();
        lock.leave();
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(other.got)
            << "another thread entered while the owner still held the lock once";
        lock.leave();
    }
    // Owner 0 means nobody holds the lock.
    EXPECT_EQ(lock.owner.load(), 0u);
    lock.destroy();
}

TEST(CriticalSectionConcurrency, ReentrantIncrementsFromManyThreadsAreNotLost) {
    constexpr int threads = 8;
    constexpr int rounds = 20000;
    qx::critical_section lock;
    lock.init();
    long counter = 0;  // guarded by lock only
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                lock.enter();
                lock.enter();  // nested entry, as the scheduler and the call queues do
                ++counter;
                lock.leave();
                // The inner leave only lowers the depth to 1, so this increment is still guarded.
                // The total is 2 * 8 * 20,000 = 320,000.
                ++counter;
                lock.leave();
            }
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(counter, 2L * threads * rounds);
    lock.destroy();
}

TEST(CriticalSectionConcurrency, DefaultConstructedLockWorksWithoutInit) {
    // Module globals are used before any constructor of theirs could run.
    static constinit qx::critical_section global_lock;
    // constinit makes the compiler set up the lock as a constant, so it has to work with no init
    // call. The depth goes to 2 and back to 1 before the other thread tries.
    global_lock.enter();
    global_lock.enter();
    global_lock.leave();
    {
        contender other(global_lock);
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(other.got);
        global_lock.leave();
    }
}

TEST(ConditionVariableConcurrency, SleepReleasesTheLockAndHoldsItOnceAgainAfterWaking) {
    qx::critical_section lock;
    lock.init();
    qx::condition_variable woken;
    woken.init();
    bool ready = false;
    qx::u32 depth_after_wake = 0;
    bool owner_after_wake = false;

    // The sleeper tests the flag under the lock and again after each wake. A wake sent before it
    // sleeps is therefore not missed, and a wake without cause does no harm.
    std::thread sleeper([&] {
        lock.enter();
        while (!ready) woken.sleep(lock);
        depth_after_wake = lock.depth;
        owner_after_wake = lock.owner.load() == qx::current_thread_id();
        lock.leave();
    });
    // The sleeper holds the lock only while it is not asleep: entering here
    // succeeds only because sleep released it.
    std::this_thread::sleep_for(20ms);
    lock.enter();
    ready = true;
    lock.leave();
    woken.wake_one();
    sleeper.join();
    EXPECT_EQ(depth_after_wake, 1u);
    EXPECT_TRUE(owner_after_wake);
    lock.destroy();
}

TEST(ConditionVariableConcurrency, WakeAllWakesEverySleeper) {
    constexpr int sleepers = 6;
    qx::critical_section lock;
    lock.init();
    qx::condition_variable go;
    go.init();
    bool released = false;
    int waiting = 0;
    int finished = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < sleepers; ++t) {
        threads.emplace_back([&] {
            lock.enter();
            // A sleeper counts itself and then holds the lock until sleep gives it up. Once the
            // main thread reads 6 under the lock, all six are in sleep and wake_all has to reach
            // each one.
            ++waiting;
            while (!released) go.sleep(lock);
            ++finished;
            lock.leave();
        });
    }
    for (;;) {
        lock.enter();
        const bool all_waiting = waiting == sleepers;
        if (all_waiting) released = true;
        lock.leave();
        if (all_waiting) break;
        std::this_thread::sleep_for(1ms);
    }
    go.wake_all();
    for (auto& t : threads) t.join();
    EXPECT_EQ(finished, sleepers);
    lock.destroy();
}

TEST(ConditionVariableConcurrency, ProducerAndConsumerHandOverEveryItemWithWakeOne) {
    constexpr int items = 5000;
    qx::critical_section lock;
    lock.init();
    qx::condition_variable changed;
    changed.init();
    // One variable serves both directions. With one producer and one consumer, the slot is either
    // empty or full, so at most one of them waits and wake_one can't pick the wrong thread.
    int slot = 0;  // 0 while empty
    long sum = 0;

    std::thread consumer([&] {
        // Held across the whole loop; the producer gets its turn only while sleep has released the
        // lock.
        lock.enter();
        for (int received = 0; received < items; ++received) {
            while (slot == 0) changed.sleep(lock);
            sum += slot;
            slot = 0;
            changed.wake_one();
        }
        lock.leave();
    });
    lock.enter();
    for (int i = 1; i <= items; ++i) {
        while (slot != 0) changed.sleep(lock);
        slot = i;
        changed.wake_one();
    }
    lock.leave();
    consumer.join();
    // The numbers 1 to 5,000 add up to 12,502,500, so one lost or repeated item changes the sum.
    EXPECT_EQ(sum, long{items} * (items + 1) / 2);
    lock.destroy();
}

TEST(ConditionVariable, SleepOnALockNotHeldExactlyOnceIsReportedAndReturns) {
    qx::critical_section lock;
    lock.init();
    qx::condition_variable never_woken;
    never_woken.init();
    // Collects the two expected reports, one for each wrong call to sleep.
    assertion_recorder recorder;

    lock.enter();
    lock.enter();
    never_woken.sleep(lock);  // held twice: a real wait could never be woken
    EXPECT_EQ(lock.depth, 2u) << "the outer entry must still hold the lock";
    lock.leave();
    lock.leave();

    never_woken.sleep(lock);  // not held at all
    EXPECT_EQ(recorder.conditions.size(), 2u);
    // The refused sleep must not leave the lock taken by this thread.
    EXPECT_EQ(lock.owner.load(), 0u);
    lock.destroy();
}

}  // namespace
