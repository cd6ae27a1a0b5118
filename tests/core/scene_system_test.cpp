// The scene-system base: its task sets, the commit-queue task posted by the
// base Commit, binding, and what its destruction does with queued calls.
#include <gtest/gtest.h>

#include <string>

#include "core/rigid_body.h"
#include "core/scene_system.h"
#include "core/support/scene_testing.h"
#include "cstl/support/allocation_failure.h"
#include "foundation/platform/atomic.h"
#include "foundation/stored_call.h"
#include "foundation/task_block_pool.h"
#include "foundation/task_system.h"

namespace {

using namespace qx::core;

// The smallest concrete system: it overrides only GetName, so what the tests see is the behaviour
// of the base. The name is a member because GetName hands out a reference, which has to stay valid
// as long as the system does.
class NamedSystem : public SceneSystem {
public:
    explicit NamedSystem(const char* name = "Test") : name(name) {}
    const qx::string& GetName() const override { return name; }
    qx::string name;
};

// A queued call that counts its runs and notes its destruction.
class CountingCall : public qx::stored_call_rval<void> {
public:
    CountingCall(int* runs, bool* destroyed) : runs(runs), destroyed(destroyed) {}
    ~CountingCall() override { *destroyed = true; }
    void call() override {
        ++*runs;
        // The override finishes the future itself, since nothing else in this class would mark it
        // done.
        future->mark_done();
    }
    // Both pointers lead to locals of the test, because the results are read after the queue has
    // deleted the call. Those locals must outlive the call, so the tests declare them before the
    // system: a call still queued at the end of a test then writes to a live variable when the
    // system goes.
    int* runs;
    bool* destroyed;
};

// A scheduler whose only worker record reports "running" but has no thread
// (and an id that is no thread's): posted tasks wait in the shared queue until
// someone waits for their set.
class IdleWorker {
public:
    // Passing 0 for running gives a scheduler that has a worker record but counts as stopped, so
    // it turns tasks away instead of queueing them.
    explicit IdleWorker(qx::task_system& scheduler, qx::u32 running = 1) : scheduler(scheduler) {
        record.thread_id = 0;
        record.running = running;
        scheduler.worker_count = 1;
        scheduler.workers = &record;
    }
    // The scheduler points into this object, so it has to forget the record before the record
    // dies. Tests create the helper after the system, so it is detached first and the system is
    // destroyed against a scheduler without workers again.
    ~IdleWorker() {
        scheduler.worker_count = 0;
        scheduler.workers = nullptr;
    }
    qx::task_system& scheduler;
    qx::task_system::worker record;
};

class SceneSystemBase : public scene_testing::ServicesTest {};

TEST_F(SceneSystemBase, NewSystemHasTwoIdleSetsOfItsOwn) {
    qx::shared_ptr<NamedSystem> system = new NamedSystem();
    ASSERT_NE(system->update_tasks.get(), nullptr);
    ASSERT_NE(system->commit_tasks.get(), nullptr);
    EXPECT_NE(system->update_tasks.get(), system->commit_tasks.get());
    // A count of 1 means the system is the sole holder of each set.
    EXPECT_EQ(system->update_tasks->reference_count.load(), 1u);
    EXPECT_EQ(system->commit_tasks->reference_count.load(), 1u);
    EXPECT_EQ(system->type, nullptr);
    EXPECT_FALSE(system->debug_visuals);
    EXPECT_EQ(system->commit_queue.write_index, 0u);

    IdleWorker worker(scheduler);  // a wait would only return if the set is not pending
    EXPECT_TRUE(system->IsUpdateDone(false));
    EXPECT_TRUE(system->IsCommitDone(false));
    EXPECT_TRUE(system->IsUpdateDone(true));
    EXPECT_TRUE(system->IsCommitDone(true));
}

TEST_F(SceneSystemBase, CommitRunsTheQueueInATaskCountedInTheCommitSet) {
    int runs = 0;
    bool destroyed = false;
    qx::shared_ptr<NamedSystem> system = new NamedSystem();
    // Must be in place before Commit: the fixture's own scheduler has no workers and would run the
    // task while it is being posted, so the check for zero runs would fail.
    IdleWorker worker(scheduler);
    system->commit_queue.push(new CountingCall(&runs, &destroyed));

    system->Commit();
    EXPECT_EQ(runs, 0) << "posted, not run";
    EXPECT_FALSE(system->IsCommitDone(false));
    // The task is counted in the commit set alone, so waiting for updates does not wait for
    // commits.
    EXPECT_TRUE(system->IsUpdateDone(false));
    ASSERT_EQ(scheduler.queue.count, 1u);
    qx::task* posted = scheduler.queue[0];
    EXPECT_EQ(posted->parent, system->commit_tasks.get());
    EXPECT_EQ(posted->affinity, qx::task::any_worker);
    EXPECT_EQ(posted->priority, 0);

    // The argument true asks for a wait. No thread stands behind the worker record, so the waiting
    // test thread takes the task from the shared queue and runs it itself.
    EXPECT_TRUE(system->IsCommitDone(true));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(destroyed) << "the queue let the call go after running it";
    EXPECT_TRUE(system->IsCommitDone(false));
    EXPECT_EQ(scheduler.queue.count, 0u);
}

TEST_F(SceneSystemBase, CommitWithoutWorkersRunsTheQueueAtOnce) {
    int runs = 0;
    bool destroyed = false;
    qx::shared_ptr<NamedSystem> system = new NamedSystem();
    // No IdleWorker here, so the fixture's scheduler runs the task inside Commit and the count is
    // already 1 when Commit returns.
    system->commit_queue.push(new CountingCall(&runs, &destroyed));
    system->Commit();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(system->IsCommitDone(false));
    system->Commit();  // an empty queue is fine
    EXPECT_EQ(runs, 1);
}

TEST_F(SceneSystemBase, CommitRejectedByAStoppedSchedulerDoesNotLeaveTheSetPending) {
    int runs = 0;
    bool destroyed = false;
    qx::shared_ptr<NamedSystem> system = new NamedSystem();
    IdleWorker stopped(scheduler, 0);
    system->commit_queue.push(new CountingCall(&runs, &destroyed));
    system->Commit();
    // The polling check comes first. If the rejected task were still counted in the set, it would
    // report that before the waiting check below, which no worker could ever satisfy.
    EXPECT_TRUE(system->IsCommitDone(false));
    EXPECT_TRUE(system->IsCommitDone(true));
    EXPECT_EQ(runs, 0);
    // Checked while the system is still alive; the queued call is deleted with the system at the
    // end of the test.
    EXPECT_FALSE(destroyed) << "the call waits for the next run";
}

TEST_F(SceneSystemBase, CommitWhoseSetCannotBeListedDropsItsTaskAndLeavesTheCallsForTheNextOne) {
    int runs = 0;
    bool destroyed = false;
    qx::shared_ptr<NamedSystem> system = new NamedSystem();
    system->commit_queue.push(new CountingCall(&runs, &destroyed));
    // Remembered before Commit so that the pool's free list can be compared afterwards: the same
    // head shows that the block taken for the task was put back.
    void* const free_block = qx::g_task_block_pool.free_head;
    {
        // Both guards live only in this block. The capture collects the assertion that a failed
        // allocation raises, and the heap works again before the checks and the second Commit.
        qx::test::assertion_capture assertions;
        qx::test::failing_heap no_memory;
        system->Commit();
    }
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(qx::g_task_block_pool.free_head, free_block) << "the dropped task's block went back";
    EXPECT_TRUE(system->IsCommitDone(false));
    EXPECT_TRUE(system->IsCommitDone(true));

    // The same call runs now, so the failed attempt neither consumed it nor left the set in a
    // state that blocks later commits.
    system->Commit();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(destroyed);
}

TEST_F(SceneSystemBase, CommitWithoutSchedulerServiceRunsTheQueueHere) {
    int runs = 0;
    bool destroyed = false;
    qx::shared_ptr<NamedSystem> system = new NamedSystem();
    // Cleared only after the system is built. It needs no restoring here, because TearDown
    // reinstalls the previous scheduler whatever the pointer holds by then.
    qx::g_task_system = nullptr;
    system->commit_queue.push(new CountingCall(&runs, &destroyed));
    system->Commit();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(system->IsCommitDone(true));
    EXPECT_TRUE(system->IsUpdateDone(true));
}

TEST_F(SceneSystemBase, CommitTaskIsNamedAfterTheSystem) {
    const struct {
        const char* name;
        const char* task;
    } cases[] = {
        {"Test", "Test::commit_queue.execute_lock()"},
        {"", "::commit_queue.execute_lock()"},
    };
    for (const auto& c : cases) {
        qx::shared_ptr<NamedSystem> system = new NamedSystem(c.name);
        EXPECT_STREQ(system->CommitQueueTaskName().text(), c.task);
    }
}

TEST_F(SceneSystemBase, BaseBindsAndUnbindsWhateverItIsGiven) {
    qx::shared_ptr<NamedSystem> system = new NamedSystem();
    qx::shared_ptr<NamedSystem> other = new NamedSystem("Other");
    // Three starting states: unbound, already bound to this system, and bound to another one. The
    // base does not compare owners, so removal through this system also unbinds a body that
    // belongs to the other.
    for (SceneSystem* before :
         {static_cast<SceneSystem*>(nullptr), static_cast<SceneSystem*>(system.get()),
          static_cast<SceneSystem*>(other.get())}) {
        qx::shared_ptr<RigidBody> body = new RigidBody();
        Component::SetSystem(body.get(), before);
        system->RemoveComponent(body.get());
        EXPECT_EQ(body->system, nullptr);
        EXPECT_EQ(body->commit_queue, nullptr);
        // RemoveComponent has just cleared the binding, so the starting state is set up again for
        // AddComponent.
        Component::SetSystem(body.get(), before);
        system->AddComponent(body.get());
        EXPECT_EQ(body->system, system.get());
        EXPECT_EQ(body->commit_queue, &system->commit_queue);
        EXPECT_EQ(body->reference_count.load(), 1u) << "binding takes no reference";
    }
}

TEST_F(SceneSystemBase, DestroyingTheSystemDropsQueuedCallsUnrun) {
    int runs = 0;
    bool destroyed = false;
    qx::shared_ptr<NamedSystem> system = new NamedSystem();
    system->commit_queue.push(new CountingCall(&runs, &destroyed));
    // These extra references keep the sets alive past the system, so that their counts can still
    // be read below; a count of 1 is then the test's own.
    qx::shared_ptr<qx::task_set> commit_set = system->commit_tasks;
    qx::shared_ptr<qx::task_set> update_set = system->update_tasks;

    // Drops the last reference, which destroys the system and, with it, the queue and the call
    // still waiting there.
    system = nullptr;
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(commit_set->reference_count.load(), 1u) << "the system let its sets go";
    EXPECT_EQ(update_set->reference_count.load(), 1u);
}

}  // namespace
