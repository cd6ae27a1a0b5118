// Races inside the scheduler's own operations, made deterministic by holding
// the scheduler's lock while another thread runs into it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/task_system.h"
#include "task_support.h"

namespace {

using task_testing::journal;
using task_testing::pending;
using task_testing::probe_task;

// The last task of a set counts down outside the lock. A task registered in
// the same set before the finisher gets the lock must keep the set pending
// (and what waits on it unposted) until that task has finished too.
TEST(TaskSystemConcurrency, RegistrationWhileTheLastTaskFinishesKeepsTheSetPending) {
    journal log;
    qx::task_system tasks;
    qx::shared_ptr<qx::task_set> set(new qx::task_set);
    tasks.deferred_by_set.push_back({set.get(), qx::shared_ptr<qx::task_set>(), 255, 0,
                                     qx::shared_ptr<qx::task>(new probe_task("after", &log))});
    tasks.register_set(set.get());  // the task now running

    tasks.lock.enter();
    std::thread finisher([&] { tasks.finish_set(set.get()); });
    while (pending(*set) != 0) std::this_thread::yield();  // counted down, now waits for the lock
    tasks.register_set(set.get());                         // a new task of the set
    tasks.lock.leave();
    finisher.join();

    EXPECT_TRUE(tasks.is_pending(set.get()));
    EXPECT_EQ(pending(*set), 1u);
    EXPECT_TRUE(log.events.empty())
        << "the deferred task was posted while the set still had a task";

    tasks.finish_set(set.get());
    EXPECT_FALSE(tasks.is_pending(set.get()));
    EXPECT_EQ(log.events, (std::vector<std::string>{"run after", "~after"}));
}

// A waiter with nothing to run sleeps until a task of its set, executed on
// another thread, takes the set off the pending list.
TEST(TaskSystemConcurrency, WaiterSleepsUntilAnotherThreadFinishesTheSet) {
    qx::task_system tasks;
    task_testing::idle_workers workers(tasks, 1);
    qx::shared_ptr<qx::task_set> set(new qx::task_set);
    auto* t = new probe_task("t", nullptr);
    tasks.bind_task(t, set.get(), 255, 0);

    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        tasks.wait(set.get());
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned);

    tasks.lock.enter();
    tasks.running.push_back(t);
    tasks.lock.leave();
    tasks.execute(t);
    waiter.join();
    EXPECT_TRUE(returned);
}

}  // namespace
