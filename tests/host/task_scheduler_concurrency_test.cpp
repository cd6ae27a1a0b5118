// The host's scheduler with real worker threads: the engine's task operations
// under load from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/platform/atomic.h"
#include "foundation/platform/thread.h"
#include "foundation/task_kinds.h"
#include "host/lib/host_scheduler.h"

namespace {

using qx::task_set;
using qx::u32;
using qx::host::HostScheduler;

// Runs body on whatever thread takes it.
class call_task final : public qx::task {
public:
    explicit call_task(std::function<void()> body) : qx::task("test"), body(std::move(body)) {}
    void run() override { body(); }
    std::function<void()> body;
};

void post(HostScheduler& scheduler, task_set* set, std::function<void()> body,
          qx::u8 affinity = 255, qx::u8 priority = 0) {
    // The test never deletes the task and does not touch it after post: a worker may already be
    // running it, or it has already run when there are no workers.
    auto* t = new call_task(std::move(body));
    // Binding comes first because it ties the task to its set, affinity and priority before a
    // worker can see it. Affinity 255 pins it to no worker.
    scheduler.bind_task(t, set, affinity, priority);
    scheduler.post(t);
}

qx::shared_ptr<task_set> new_set() { return qx::shared_ptr<task_set>(new task_set); }

// Makes the scheduler the module's "Task" service for the test's duration.
struct as_service {
    explicit as_service(HostScheduler& scheduler) : previous(qx::g_task_system) {
        qx::g_task_system = &scheduler;
    }
    ~as_service() { qx::g_task_system = previous; }
    qx::task_system* previous;
};

TEST(TaskSchedulerConcurrency, EveryTaskRunsExactlyOnceOnManyWorkers) {
    constexpr int posters = 4;
    constexpr int per_poster = 3000;
    HostScheduler scheduler(8);
    std::vector<std::atomic<int>> runs(posters * per_poster);
    std::vector<qx::shared_ptr<task_set>> sets;
    for (int p = 0; p < posters; ++p) sets.push_back(new_set());

    std::vector<std::thread> threads;
    for (int p = 0; p < posters; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < per_poster; ++i) {
                // Ids do not overlap between posters: poster 2's task 5 is 2 * 3000 + 5 = 6005.
                // The lambda copies the id, since this iteration may be over before the task runs.
                const int id = p * per_poster + i;
                post(
                    scheduler, sets[p].get(), [&runs, id] { runs[id].fetch_add(1); }, 255,
                    static_cast<qx::u8>(i % 5));
            }
            scheduler.wait(sets[p].get());
        });
    }
    // Each poster waits for its own set before it ends, so after the joins all 12000 tasks must
    // have run.
    for (auto& t : threads) t.join();

    for (int id = 0; id < posters * per_poster; ++id)
        ASSERT_EQ(runs[id].load(), 1) << "task " << id;
    for (auto& set : sets) EXPECT_EQ(qx::atomic_load(&set->pending), 0u);
}

TEST(TaskSchedulerConcurrency, PollAndRepostLoopsNeverLoseATask) {
    constexpr int loops = 4;
    constexpr int rounds = 300;
    constexpr int batch = 4;
    HostScheduler scheduler(6);
    // The loops below wait through qx::wait_task_set, which takes no scheduler argument, so this
    // one is installed as the global service first. Declared after the scheduler, the guard is
    // destroyed before it and puts the earlier pointer back while the scheduler still exists.
    as_service service(scheduler);
    std::atomic<int> ran{0};

    std::vector<std::thread> threads;
    for (int l = 0; l < loops; ++l) {
        threads.emplace_back([&, l] {
            auto set = new_set();
            for (int r = 0; r < rounds; ++r) {
                // Poll until done, as a host polling each frame would, or wait.
                if (r % 3 == l % 3) {
                    // Loop 1, for example, blocks in rounds 1, 4 and 7 and polls in rounds 2 and
                    // 3, so blocking and polling waiters are mixed on one scheduler.
                    qx::wait_task_set(set.get(), true);
                } else {
                    while (!qx::wait_task_set(set.get(), false)) std::this_thread::yield();
                }
                for (int b = 0; b < batch; ++b) {
                    // Every task posts a follow-up into the same set while it runs.
                    task_set* s = set.get();
                    // The outer task still counts in the set when it posts the inner one, so
                    // pending cannot reach zero between them and the wait covers both. The pointer
                    // s is copied because it goes out of scope with each pass.
                    post(scheduler, s, [&, s] {
                        ran.fetch_add(1);
                        post(scheduler, s, [&] { ran.fetch_add(1); });
                    });
                }
            }
            qx::wait_task_set(set.get(), true);
            EXPECT_EQ(qx::atomic_load(&set->pending), 0u);
        });
    }
    for (auto& t : threads) t.join();
    // 4 loops * 300 rounds * 4 tasks, doubled by the follow-ups, make 9600.
    EXPECT_EQ(ran.load(), loops * rounds * batch * 2);
}

TEST(TaskSchedulerConcurrency, WaitsFromSeveralThreadsReturnOnlyWhenTheSetIsDone) {
    constexpr int tasks = 2000;
    constexpr int waiters = 6;
    HostScheduler scheduler(3);
    auto set = new_set();
    std::atomic<int> done{0};
    // The gate task below counts in the set and spins until go is true, so no wait can return
    // before that.
    std::atomic<bool> go{false};
    // Hold the workers back until every waiter is waiting.
    post(scheduler, set.get(), [&] {
        while (!go) std::this_thread::yield();
    });
    for (int i = 0; i < tasks; ++i) {
        post(scheduler, set.get(), [&] {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            // Counting after the sleep leaves time for a wait that returns too early to see a
            // total below 2000.
            done.fetch_add(1);
        });
    }

    std::vector<std::thread> threads;
    std::atomic<int> early{0};
    for (int w = 0; w < waiters; ++w) {
        threads.emplace_back([&] {
            scheduler.wait(set.get());
            if (done.load() != tasks) early.fetch_add(1);
        });
    }
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(early.load(), 0);
    EXPECT_EQ(done.load(), tasks);
}

TEST(TaskSchedulerConcurrency, PinnedTasksRunOnTheirWorker) {
    constexpr u32 workers = 4;
    constexpr int per_worker = 200;
    HostScheduler scheduler(workers);
    auto set = new_set();
    std::atomic<int> wrong_thread{0};
    std::atomic<int> ran{0};
    std::atomic<int> not_at_once{0};

    for (int i = 0; i < per_worker; ++i) {
        for (u32 w = 0; w < workers; ++w) {
            const u32 expected = scheduler.workers[w].thread_id;
            post(
                scheduler, set.get(),
                [&, w, expected] {
                    if (qx::current_thread_id() != expected) wrong_thread.fetch_add(1);
                    // A worker posting to itself runs the task before post returns.
                    bool nested_ran = false;
                    // nested_ran lives on this task's stack and is captured by reference, which
                    // holds only because the nested post runs its task inline. A queued task could
                    // write to it after this frame has gone.
                    post(
                        scheduler, set.get(), [&] { nested_ran = true; }, static_cast<qx::u8>(w));
                    if (!nested_ran) not_at_once.fetch_add(1);
                    ran.fetch_add(1);
                },
                static_cast<qx::u8>(w));
        }
    }
    scheduler.wait(set.get());  // runs none of them: the waiter sleeps until workers finish

    EXPECT_EQ(ran.load(), per_worker * static_cast<int>(workers));
    EXPECT_EQ(wrong_thread.load(), 0);
    EXPECT_EQ(not_at_once.load(), 0);
}

TEST(TaskSchedulerConcurrency, DeferredTasksAndDependentSetsFollowTheirSet) {
    constexpr int tasks = 500;
    HostScheduler scheduler(4);
    auto first = new_set();
    auto followers = new_set();
    auto dependent = new_set();
    std::atomic<int> done{0};
    // Starting at -1 keeps a follower that never ran apart from one that ran before any task was
    // done.
    std::atomic<int> seen_by_follower{-1};
    std::atomic<int> seen_by_task_follower{0};

    // Keep the set pending while the records are made.
    std::atomic<bool> go{false};
    auto* gate = new call_task([&] {
        while (!go) std::this_thread::yield();
    });
    scheduler.bind_task(gate, first.get(), 255, 0);
    scheduler.DeferOnTask(gate, new call_task([&] { seen_by_task_follower = 1; }), 255, 0);
    scheduler.post(gate);
    // The first set is held open by the gate, so this record is made while the set is pending. The
    // 500 tasks are posted later and still count, because the follower starts only when the set
    // empties.
    scheduler.DeferOnSet(first.get(), new call_task([&] { seen_by_follower = done.load(); }),
                         followers.get(), 255, 0);
    scheduler.AddSetDependency(dependent.get(), first.get());
    for (int i = 0; i < tasks; ++i) post(scheduler, first.get(), [&] { done.fetch_add(1); });

    std::atomic<int> seen_by_dependent_waiter{-1};
    std::thread waiter([&] {
        // The dependent set has no tasks of its own, so only the dependency on first makes this
        // wait last.
        scheduler.wait(dependent.get());
        seen_by_dependent_waiter = done.load();
    });
    go = true;
    waiter.join();
    scheduler.wait(followers.get());

    EXPECT_EQ(seen_by_dependent_waiter.load(), tasks);
    EXPECT_EQ(seen_by_follower.load(), tasks);
    EXPECT_EQ(seen_by_task_follower.load(), 1);
    EXPECT_EQ(scheduler.deferred_by_set.count, 0u);
    EXPECT_EQ(scheduler.deferred_by_task.count, 0u);
    EXPECT_EQ(scheduler.set_dependencies.count, 0u);
}

// A task deferred on a set with that same set as its parent keeps the set
// open: a wait on the set, or on a set that depends on it, returns only once
// that task (and the one it defers in turn) has run. With workers the set's
// last task finishes on a worker while the deferred task is queued; without,
// the deferred task runs inside the finish of the set.
class TaskSetSelfDeferralConcurrency : public ::testing::TestWithParam<u32> {};

TEST_P(TaskSetSelfDeferralConcurrency, WaitReturnsOnlyAfterTheDeferredTasksOfTheSetHaveRun) {
    constexpr int rounds = 50;
    HostScheduler scheduler(GetParam());
    for (int round = 0; round < rounds; ++round) {
        auto set = new_set();
        auto dependent = new_set();
        std::atomic<int> ran{0};
        // The sleep gives a wait that returns too early time to read a count below 2.
        auto follow_up = [&] {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            ran.fetch_add(1);
        };
        // The gate's body runs while the set counts it, so the records are made
        // while the set is pending, with and without workers alike.
        std::atomic<bool> go{GetParam() == 0};
        std::atomic<bool> recorded{false};
        post(scheduler, set.get(), [&] {
            // The deferred task names the set it waits for as its parent, and so does the one it
            // defers in turn; each adds 1 to ran, which makes 2 per round.
            scheduler.DeferOnSet(set.get(), new call_task([&] {
                                     follow_up();
                                     scheduler.DeferOnSet(set.get(), new call_task(follow_up),
                                                          set.get(), 255, 0);
                                 }),
                                 set.get(), 255, 0);
            scheduler.AddSetDependency(dependent.get(), set.get());
            recorded = true;
            while (!go) std::this_thread::yield();
        });
        int seen_by_dependent_waiter = -1;
        std::thread waiter;
        if (GetParam() != 0) {
            while (!recorded) std::this_thread::yield();  // the dependent is pending from here on
            waiter = std::thread([&] {
                scheduler.wait(dependent.get());
                seen_by_dependent_waiter = ran.load();
            });
            go = true;
        }
        scheduler.wait(set.get());
        // The count is read before the join, since by the time the other waiter ends it could have
        // caught up and hidden an early return.
        const int seen_by_waiter = ran.load();
        if (waiter.joinable()) {
            waiter.join();
        } else {
            scheduler.wait(dependent.get());
            seen_by_dependent_waiter = ran.load();
        }

        // The fatal assertions come after the join: returning from the test with the thread still
        // joinable would end the process.
        ASSERT_EQ(seen_by_waiter, 2) << "round " << round;
        ASSERT_EQ(seen_by_dependent_waiter, 2) << "round " << round;
        EXPECT_EQ(qx::atomic_load(&set->pending), 0u);
        EXPECT_TRUE(qx::wait_task_set(set.get(), false));
    }
    EXPECT_EQ(scheduler.deferred_by_set.count, 0u);
    EXPECT_EQ(scheduler.set_dependencies.count, 0u);
    EXPECT_EQ(scheduler.pending_sets.count, 0u);
}

INSTANTIATE_TEST_SUITE_P(Workers, TaskSetSelfDeferralConcurrency, ::testing::Values(0u, 4u));

TEST(TaskSchedulerConcurrency, ShutdownRunsWhatIsQueuedThenDiscardsLaterPosts) {
    auto scheduler = std::make_unique<HostScheduler>(3);
    auto set = new_set();
    std::atomic<int> ran{0};
    // Every fourth task is pinned, to worker i % 3: task 4 to worker 1, task 8 to worker 2, task
    // 12 to worker 0. Shutdown must therefore drain pinned work as well as shared work.
    for (int i = 0; i < 300; ++i) {
        post(
            *scheduler, set.get(),
            [&] {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                ran.fetch_add(1);
            },
            static_cast<qx::u8>(i % 4 == 0 ? i % 3 : 255));
    }
    scheduler->Shutdown();
    EXPECT_EQ(ran.load(), 300);
    EXPECT_EQ(qx::atomic_load(&set->pending), 0u);

    std::atomic<bool> late_ran{false};
    post(*scheduler, set.get(), [&] { late_ran = true; });
    scheduler->wait(set.get());  // the discarded task's set is finished for it
    EXPECT_FALSE(late_ran);
    EXPECT_EQ(qx::atomic_load(&set->pending), 0u);
    scheduler.reset();
}

TEST(TaskSchedulerConcurrency, WithoutWorkersTasksRunOnThePostingThreads) {
    HostScheduler scheduler(0);
    auto set = new_set();
    std::atomic<int> elsewhere{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < 4; ++p) {
        threads.emplace_back([&] {
            const u32 me = qx::current_thread_id();
            for (int i = 0; i < 500; ++i) {
                post(scheduler, set.get(), [&, me] {
                    if (qx::current_thread_id() != me) elsewhere.fetch_add(1);
                });
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(elsewhere.load(), 0);
    // No wait comes before this check: each post has run its task by the time it returns, so the
    // joins are enough, even though four threads raise and lower the same count at once.
    EXPECT_EQ(qx::atomic_load(&set->pending), 0u);
    EXPECT_FALSE(scheduler.is_pending(set.get()));
}

}  // namespace
