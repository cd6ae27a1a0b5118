// The scheduler's operations on one thread: without workers (every task runs
// on its posting thread) and with idle worker records (tasks stay queued).
#include "foundation/task_system.h"

#include <gtest/gtest.h>

#include "cstl/support/allocation_failure.h"
#include "foundation/platform/thread.h"
#include "foundation/stored_call.h"
#include "foundation/task_block_pool.h"
#include "foundation/task_kinds.h"
#include "task_support.h"

namespace {

using qx::task_set;
using qx::task_system;
using qx::u32;
using qx::u8;
using task_testing::idle_workers;
using task_testing::journal;
using task_testing::labels;
using task_testing::pending;
using task_testing::probe_task;
using strings = std::vector<std::string>;

// The task starts with no reference: bind_task takes the first one, and a task that is never bound
// must be deleted directly. The journal is written to by the destructor, so it must outlive the
// task.
probe_task* make(const std::string& label, journal& log, std::function<void()> body = {}) {
    return new probe_task(label, &log, std::move(body));
}

// Owned by the test like a scene system owns its sets.
struct owned_set {
    // Holds one reference for the test. A set whose count reads 1 is therefore no longer held by
    // the scheduler.
    owned_set() : set(new task_set) {}
    task_set* operator->() const { return set.get(); }
    task_set* get() const { return set.get(); }
    qx::shared_ptr<task_set> set;
};

// --- binding ---------------------------------------------------------------

struct clamp_case {
    u32 workers;
    u8 affinity;
    u8 expected;
};

// An affinity past the end becomes the last worker, so 4 workers turn 200 into 3. 255 stands for
// no particular worker and is kept, and with no workers there is nothing to clamp to. Values from
// 128 up check that the comparison is unsigned.
TEST(TaskBinding, PinnedAffinityIsClampedToTheLastWorker) {
    journal log;
    const clamp_case cases[] = {
        {4, 0, 0},   {4, 3, 3},   {4, 4, 3},     {4, 7, 3}, {4, 127, 3}, {4, 128, 3},
        {4, 200, 3}, {4, 254, 3}, {4, 255, 255}, {1, 5, 0}, {0, 7, 7},   {0, 200, 200},
    };
    for (const auto& c : cases) {
        task_system tasks;
        std::vector<task_system::worker> records(c.workers);
        tasks.worker_count = c.workers;
        tasks.workers = records.data();
        auto* t = make("t", log);
        tasks.bind_task(t, nullptr, c.affinity, 0);
        EXPECT_EQ(t->affinity, c.expected) << c.workers << " workers, affinity " << int(c.affinity);
        // The records are destroyed before the scheduler, as they were declared later, so it must
        // let go of them first.
        tasks.workers = nullptr;
        tasks.worker_count = 0;
        // Drops the reference that binding took, which destroys the unposted task.
        t->release();
    }
}

TEST(TaskBinding, StoresParentAndSignedPriorityAndHoldsOneReference) {
    journal log;
    task_system tasks;
    owned_set set;
    auto* t = make("t", log);
    // Priority arrives as an unsigned byte and is stored signed: 200 becomes 200 - 256 = -56.
    tasks.bind_task(t, set.get(), 255, 200);
    EXPECT_EQ(t->reference_count.load(), 1u);
    EXPECT_EQ(t->parent, set.get());
    EXPECT_EQ(t->priority, -56);
    EXPECT_EQ(pending(*set.get()), 1u);
    EXPECT_TRUE(tasks.is_pending(set.get()));
    t->release();
    EXPECT_EQ(log.events, strings{"~t"});
}

TEST(TaskBinding, NoSetMeansNothingIsRegistered) {
    journal log;
    task_system tasks;
    auto* t = make("t", log);
    tasks.bind_task(t, nullptr, 255, 0);
    EXPECT_EQ(t->parent, nullptr);
    EXPECT_EQ(tasks.pending_sets.count, 0u);
    t->release();
}

TEST(TaskBinding, RegisteringAPendingSetRaisesItsCountWithoutANewNode) {
    task_system tasks;
    owned_set a, b;
    tasks.register_set(a.get());
    tasks.register_set(b.get());
    // The second registration of a raises its count to 2 but must not add a second node, so the
    // list stays a, b.
    tasks.register_set(a.get());

    EXPECT_EQ(pending(*a.get()), 2u);
    EXPECT_EQ(pending(*b.get()), 1u);
    ASSERT_EQ(tasks.pending_sets.count, 2u);
    auto* head = tasks.pending_sets.head;
    auto* tail = tasks.pending_sets.tail;
    EXPECT_EQ(head->set, a.get());
    EXPECT_EQ(tail->set, b.get());
    EXPECT_EQ(head->previous, nullptr);
    EXPECT_EQ(head->next, tail);
    EXPECT_EQ(tail->previous, head);
    EXPECT_EQ(tail->next, nullptr);
    // One reference is the test's and one the list's. The list takes its reference per node, not
    // per registration, or this would be 3.
    EXPECT_EQ(a->reference_count.load(), 2u) << "the list holds one reference per listed set";

    // Removes the tail, so a has to become both head and tail.
    tasks.finish_set(b.get());
    EXPECT_EQ(tasks.pending_sets.count, 1u);
    EXPECT_EQ(tasks.pending_sets.head, tasks.pending_sets.tail);
    EXPECT_EQ(b->reference_count.load(), 1u);
    tasks.finish_set(a.get());
    EXPECT_EQ(tasks.pending_sets.count, 1u) << "a still counts one task";
    // The second finish matches the second registration; with it the list is empty and both ends
    // must be null.
    tasks.finish_set(a.get());
    EXPECT_EQ(tasks.pending_sets.count, 0u);
    EXPECT_EQ(tasks.pending_sets.head, nullptr);
    EXPECT_EQ(tasks.pending_sets.tail, nullptr);
}

// --- queue order -----------------------------------------------------------

struct order_case {
    // The position in this list is also the task's label, so the expected order shows which of
    // several equal priorities came first.
    std::vector<int> priorities;  // posted in this order, labelled 0, 1, 2, ...
    strings expected;             // front first
};

// In the last case, 2 4 3 1 4 are labelled 0 to 4. The two fours lead in posting order, then 3, 2
// and 1, giving labels 1, 4, 2, 0, 3.
TEST(TaskQueueOrder, SortedByFallingPriorityAndFirstInFirstOutAmongEquals) {
    journal log;
    const order_case cases[] = {
        {{0, 5, 0}, {"1", "0", "2"}},
        {{0, 0, 0}, {"0", "1", "2"}},
        {{-1, -1, -2, -1}, {"0", "1", "3", "2"}},     // -1 behind every -1, ahead of -2
        {{3, 1, 9}, {"2", "0", "1"}},                 // a new highest goes to the front
        {{-128, 127, 0, 127}, {"1", "3", "2", "0"}},  // signed comparison
        {{2, 4, 3, 1, 4}, {"1", "4", "2", "0", "3"}},
    };
    for (const auto& c : cases) {
        task_system tasks;
        qx::indexed_vector<qx::task*> queue;
        for (size_t i = 0; i < c.priorities.size(); ++i) {
            // These tasks go straight into a queue without being bound, so no reference is held
            // and the loop below deletes them.
            auto* t = make(std::to_string(i), log);
            t->priority = static_cast<qx::i8>(c.priorities[i]);
            tasks.enqueue_by_priority(queue, t);
        }
        EXPECT_EQ(labels(queue), c.expected) << "case starting with priority " << c.priorities[0];
        while (qx::task* t = task_system::take_front(queue)) delete t;
    }
}

// --- posting ---------------------------------------------------------------

TEST(TaskPosting, WithoutWorkersATaskHasRunWhenPostReturns) {
    journal log;
    task_system tasks;
    owned_set set;
    // Declared before it is assigned because the body captures it by reference. The body runs
    // inside post, when the pointer is already set.
    probe_task* t = nullptr;
    t = make("t", log, [&] {
        ASSERT_EQ(tasks.running.count, 1u);
        EXPECT_EQ(tasks.running[0], t);
    });
    tasks.bind_task(t, set.get(), 255, 0);
    // The task is destroyed before this returns, so t must not be used afterwards.
    tasks.post(t);

    EXPECT_EQ(log.events, (strings{"run t", "~t"}));
    EXPECT_EQ(tasks.running.count, 0u);
    EXPECT_EQ(pending(*set.get()), 0u);
    EXPECT_FALSE(tasks.is_pending(set.get()));
    tasks.wait(set.get());  // returns at once
    EXPECT_EQ(set->reference_count.load(), 1u);
}

TEST(TaskPosting, RejectedTaskIsDestroyedUnrunAndItsSetFinished) {
    journal log;
    task_system tasks;
    idle_workers workers(tasks, 2);
    // The first record not running makes the scheduler refuse new work.
    workers.records[0].running = 0;
    owned_set set;
    auto* t = make("t", log);
    tasks.bind_task(t, set.get(), 255, 0);
    tasks.post(t);

    EXPECT_EQ(log.events, strings{"~t"});
    EXPECT_EQ(tasks.queue.count, 0u);
    EXPECT_EQ(pending(*set.get()), 0u);
    EXPECT_FALSE(tasks.is_pending(set.get()));
    // If the rejected post had left the set pending, no task would remain to finish it and this
    // would block.
    tasks.wait(set.get());  // must not block
}

TEST(TaskPosting, OnlyTheFirstWorkerRecordDecidesWhetherWorkIsAccepted) {
    journal log;
    task_system tasks;
    idle_workers workers(tasks, 2);
    workers.records[1].running = 0;
    auto* t = make("t", log);
    // Pinned to the worker that is not running, and still queued there, because worker 0 says
    // running.
    tasks.bind_task(t, nullptr, 1, 0);
    tasks.post(t);
    EXPECT_EQ(labels(workers.records[1].queue), strings{"t"});
}

// Affinity 255 selects the shared queue, another value that worker's own queue. Each queue is
// sorted by itself, so the later post with the higher priority stands first in both.
TEST(TaskPosting, AnyWorkerTaskGoesToTheSharedQueueAndPinnedTaskToItsWorker) {
    journal log;
    task_system tasks;
    idle_workers workers(tasks, 3);
    auto* any_low = make("any low", log);
    auto* any_high = make("any high", log);
    auto* pinned_a = make("pinned a", log);
    auto* pinned_b = make("pinned b", log);
    tasks.bind_task(any_low, nullptr, 255, 0);
    tasks.bind_task(any_high, nullptr, 255, 3);
    tasks.bind_task(pinned_a, nullptr, 2, 0);
    tasks.bind_task(pinned_b, nullptr, 9, 1);  // clamped to worker 2
    for (qx::task* t : {static_cast<qx::task*>(any_low), static_cast<qx::task*>(any_high),
                        static_cast<qx::task*>(pinned_a), static_cast<qx::task*>(pinned_b)}) {
        tasks.post(t);
    }

    EXPECT_EQ(labels(tasks.queue), (strings{"any high", "any low"}));
    EXPECT_EQ(labels(workers.records[2].queue), (strings{"pinned b", "pinned a"}));
    EXPECT_EQ(workers.records[0].queue.count, 0u);
    EXPECT_EQ(workers.records[1].queue.count, 0u);
    // The records have no threads and none carries this thread's id, so nothing may run during a
    // post.
    EXPECT_TRUE(log.events.empty());
}

// 199 does not fit a signed byte either, so the clamped value must be used unsigned when the
// worker is looked up.
TEST(TaskPosting, WithMoreThan128WorkersAPinnedTaskReachesTheLastWorker) {
    journal log;
    task_system tasks;
    idle_workers workers(tasks, 200);
    auto* t = make("t", log);
    tasks.bind_task(t, nullptr, 150, 0);  // reads as -106: clamped to worker 199
    tasks.post(t);
    EXPECT_EQ(labels(workers.records[199].queue), strings{"t"});
}

TEST(TaskPosting, TaskPinnedToTheCallingWorkerRunsAtOnce) {
    journal log;
    task_system tasks;
    idle_workers workers(tasks, 2);
    // Makes the test thread count as worker 1. Without this the task would wait in that worker's
    // queue.
    workers.records[1].thread_id = qx::current_thread_id();
    owned_set set;
    auto* t = make("t", log);
    tasks.bind_task(t, set.get(), 1, 0);
    tasks.post(t);
    EXPECT_EQ(log.events, (strings{"run t", "~t"}));
    EXPECT_EQ(workers.records[1].queue.count, 0u);
    EXPECT_FALSE(tasks.is_pending(set.get()));
}

// A stored call that notes when it runs and when it is deleted.
struct call_target {
    // Calls log through this object, and their destructor does too, so the target must outlive
    // each call made for it.
    void work() { log->events.push_back("call"); }
    journal* log;
};

// Its destructor writes to the journal, which lets a test tell a call that ran and was deleted
// from one deleted unrun.
struct noted_call : qx::member_call0<void, call_target> {
    noted_call(call_target* target) : member_call0(target, &call_target::work) {}
    ~noted_call() override { object->log->events.push_back("~call"); }
};

TEST(TaskPostCall, WithoutWorkersTheCallRunsAndIsDeletedWhateverItsCount) {
    journal log;
    task_system tasks;
    call_target target{&log};
    auto* call = new noted_call(&target);
    // The scheduler owns the call outright and deletes it instead of dropping a reference, so
    // callers must not keep using it after post_call.
    call->add_ref();  // someone else's reference does not keep it alive

    qx::shared_ptr<qx::future_state<void>> future = tasks.post_call(call, 255, 0);

    EXPECT_EQ(log.events, (strings{"call", "~call"}));
    ASSERT_TRUE(future);
    EXPECT_EQ(future->done, 1);
    // The call held its own reference to the future, which went away with the call.
    EXPECT_EQ(future->reference_count.load(), 1u) << "only the returned future is left";
}

TEST(TaskPostCall, TaskHasNoSetClampedAffinityAndTheGivenPriority) {
    journal log;
    task_system tasks;
    idle_workers workers(tasks, 4);
    call_target target{&log};
    auto* call = new noted_call(&target);

    // With 4 workers, affinity 7 becomes 3, so the task must appear in the last record's queue.
    auto future = tasks.post_call(call, 7, 2);

    ASSERT_EQ(workers.records[3].queue.count, 1u);
    qx::task* t = workers.records[3].queue[0];
    EXPECT_EQ(t->parent, nullptr);
    EXPECT_EQ(t->affinity, 3);
    EXPECT_EQ(t->priority, 2);
    EXPECT_EQ(t->reference_count.load(), 1u);
    EXPECT_EQ(future->done, 0);
    // The call needs the future to mark it done after running, so it holds a reference of its own
    // while queued.
    EXPECT_EQ(future->reference_count.load(), 2u) << "the call's and the caller's";

    // As the worker would run it.
    task_system::take_front(workers.records[3].queue);
    // execute takes the task out of the running list when it ends, so it is put there first, as a
    // worker does.
    tasks.running.push_back(t);
    // Uses up the scheduler's reference: the task and the call are gone afterwards, and t is
    // dangling.
    tasks.execute(t);
    EXPECT_EQ(future->done, 1);
    EXPECT_EQ(log.events, (strings{"call", "~call"}));
}

TEST(TaskPostCall, RejectedCallIsDeletedUnrunAndItsFutureStaysNotDone) {
    journal log;
    task_system tasks;
    idle_workers workers(tasks, 1);
    workers.records[0].running = 0;
    call_target target{&log};
    auto future = tasks.post_call(new noted_call(&target), 255, 0);
    EXPECT_EQ(log.events, strings{"~call"});
    // Nothing ran, so the future is not marked. This differs from a call whose task could not be
    // allocated, where the future does become done.
    EXPECT_EQ(future->done, 0);
}

// --- execution -------------------------------------------------------------

TEST(TaskExecution, EveryOccurrenceLeavesRunningWithoutShrinkingIt) {
    journal log;
    task_system tasks;
    auto* t = make("t", log);
    auto* other = make("other", log);
    tasks.bind_task(t, nullptr, 255, 0);
    // Two entries of t stand side by side on purpose: a removal loop that steps forward after
    // erasing would skip the second one.
    for (qx::task* entry :
         {static_cast<qx::task*>(t), static_cast<qx::task*>(other), static_cast<qx::task*>(t),
          static_cast<qx::task*>(t), static_cast<qx::task*>(other)}) {
        tasks.running.push_back(entry);
    }
    for (int i = 0; i < 4; ++i) tasks.running.push_back(other);  // 9 entries: capacity 16
    ASSERT_EQ(tasks.running.capacity, 16u);

    tasks.execute(t);
    // Nine entries less three of t leave six. The capacity must stay 16, so leaving the running
    // list does not give storage back.
    EXPECT_EQ(tasks.running.count, 6u);
    EXPECT_EQ(tasks.running.capacity, 16u);
    for (u32 i = 0; i < tasks.running.count; ++i) EXPECT_EQ(tasks.running[i], other);
    // Emptied first, because the list still holds raw pointers to other, which is then deleted
    // directly as it was never bound.
    tasks.running.clear(true);
    delete other;
}

// Host-style records, as the host's helpers make them.
void defer_on_task(task_system& tasks, qx::task* waited, qx::task* t, u8 affinity = 255,
                   u8 priority = 0) {
    tasks.deferred_by_task.push_back({waited, affinity, priority, qx::shared_ptr<qx::task>(t)});
}

// The record names the awaited set by plain pointer but holds a reference to the parent and to the
// task. A null parent means the task will count in no set.
void defer_on_set(task_system& tasks, task_set* waited, task_set* parent, qx::task* t,
                  u8 affinity = 255, u8 priority = 0) {
    tasks.deferred_by_set.push_back({waited, qx::shared_ptr<task_set>(parent), affinity, priority,
                                     qx::shared_ptr<qx::task>(t)});
}

TEST(TaskExecution, TaskDeferredOnATaskIsPostedIntoThatTasksSet) {
    journal log;
    task_system tasks;
    idle_workers workers(tasks, 2);
    owned_set set;
    auto* first = make("first", log);
    auto* unrelated = make("unrelated", log);
    auto* later = make("later", log);
    // Placed ahead of the matching record, so the search has to pass over a task that is not the
    // finished one.
    defer_on_task(tasks, unrelated, make("not yet", log));
    defer_on_task(tasks, first, later, 1, 4);
    tasks.bind_task(first, set.get(), 255, 0);
    // Stands in for a worker that has taken the task but not yet run it.
    tasks.running.push_back(first);

    tasks.execute(first);

    EXPECT_EQ(log.events, (strings{"run first", "~first"}));
    ASSERT_EQ(labels(workers.records[1].queue), strings{"later"});
    EXPECT_EQ(later->parent, set.get());
    EXPECT_EQ(later->priority, 4);
    EXPECT_EQ(later->reference_count.load(), 1u) << "the record's reference became the scheduler's";
    // Binding first gives 1, posting later into the same set adds 1, and finishing first takes 1
    // away.
    EXPECT_EQ(pending(*set.get()), 1u) << "first finished, later counts";
    EXPECT_TRUE(tasks.is_pending(set.get()));
    ASSERT_EQ(tasks.deferred_by_task.count, 1u);
    EXPECT_EQ(tasks.deferred_by_task[0].waited, unrelated);
    // Drops the remaining record and with it the task it kept alive. The awaited task belongs to
    // the test and is deleted separately.
    tasks.deferred_by_task.clear(true);
    delete unrelated;
}

// The walk over the records of a task must survive the deferred tasks running
// at once and erasing records in front of the walk. Here the record for b sits
// ahead of the records for a; b runs at once and erases it.
TEST(TaskExecution, DeferredWalkSurvivesDeferredTasksThatRunAtOnce) {
    journal log;
    task_system tasks;  // no workers: every post runs at once
    owned_set set;
    auto* a = make("a", log);
    auto* b = make("b", log);
    auto* c = make("c", log);
    auto* d = make("d", log);
    defer_on_task(tasks, b, c);  // fires when b runs
    defer_on_task(tasks, a, b);
    // After the record for b is taken out, this one is at index 1. Running b then erases the
    // record at index 0, and this one moves down to 0. A walk that carried on from index 1 would
    // miss d.
    defer_on_task(tasks, a, d);
    tasks.bind_task(a, set.get(), 255, 0);
    tasks.post(a);

    EXPECT_EQ(log.count("run a"), 1);
    EXPECT_EQ(log.count("run b"), 1);
    EXPECT_EQ(log.count("run c"), 1);
    EXPECT_EQ(log.count("run d"), 1);
    for (const char* gone : {"~a", "~b", "~c", "~d"}) EXPECT_EQ(log.count(gone), 1) << gone;
    EXPECT_EQ(tasks.deferred_by_task.count, 0u);
    // b, c and d were each posted into the set of the task they waited for, so the set reaches
    // zero after the whole chain.
    EXPECT_EQ(pending(*set.get()), 0u);
    EXPECT_FALSE(tasks.is_pending(set.get()));
}

// --- finishing sets ----------------------------------------------------------

TEST(TaskSetFinishing, LastTaskPostsEveryTaskDeferredOnTheSetAndFinishesDependents) {
    journal log;
    task_system tasks;
    idle_workers workers(tasks, 2);
    owned_set done, other, parent_a, parent_b, twice, once;
    defer_on_set(tasks, done.get(), parent_a.get(), make("for a", log), 255, 1);
    defer_on_set(tasks, other.get(), parent_a.get(), make("not yet", log));
    defer_on_set(tasks, done.get(), parent_b.get(), make("for b", log), 1, 0);
    // A dependency counts one task in its dependent set.
    for (task_set* dependent : {twice.get(), twice.get(), twice.get(), once.get()})
        tasks.register_set(dependent);
    tasks.set_dependencies.push_back({twice.get(), done.get()});
    tasks.set_dependencies.push_back({once.get(), done.get()});
    tasks.set_dependencies.push_back({twice.get(), other.get()});
    // A second record for the same pair, which must finish the dependent a second time and not be
    // treated as a duplicate.
    tasks.set_dependencies.push_back({twice.get(), done.get()});

    // Gives the set one task to finish, so the next line takes it from 1 to 0 and fires everything
    // that waits on it.
    tasks.register_set(done.get());
    tasks.finish_set(done.get());

    EXPECT_FALSE(tasks.is_pending(done.get()));
    EXPECT_EQ(labels(tasks.queue), strings{"for a"});
    EXPECT_EQ(labels(workers.records[1].queue), strings{"for b"});
    EXPECT_EQ(tasks.queue[0]->parent, parent_a.get());
    EXPECT_EQ(pending(*parent_a.get()), 1u);
    EXPECT_EQ(pending(*parent_b.get()), 1u);
    // Three registrations less two records for the finished set leave 1, held by the record that
    // waits on the other set.
    EXPECT_EQ(pending(*twice.get()), 1u) << "finished once per record";
    EXPECT_TRUE(tasks.is_pending(twice.get()));
    EXPECT_EQ(pending(*once.get()), 0u);
    // Its single dependency is gone, so it falls to 0 and leaves the list within the same call.
    EXPECT_FALSE(tasks.is_pending(once.get()));
    ASSERT_EQ(tasks.deferred_by_set.count, 1u);
    EXPECT_EQ(tasks.deferred_by_set[0].waited, other.get());
    ASSERT_EQ(tasks.set_dependencies.count, 1u);
    // The field named set is the awaited one, the second value in the records above.
    EXPECT_EQ(tasks.set_dependencies[0].set, other.get());
    EXPECT_TRUE(log.events.empty());
}

TEST(TaskSetFinishing, SetThatStillCountsTasksStaysPending) {
    journal log;
    task_system tasks;
    owned_set set;
    defer_on_set(tasks, set.get(), nullptr, make("deferred", log));
    tasks.register_set(set.get());
    tasks.register_set(set.get());
    // Takes the count from 2 to 1, which must fire nothing.
    tasks.finish_set(set.get());
    EXPECT_TRUE(tasks.is_pending(set.get()));
    EXPECT_TRUE(log.events.empty());
    // Reaches zero, so the deferred task is posted. Without workers it runs and is destroyed
    // before this returns.
    tasks.finish_set(set.get());
    EXPECT_FALSE(tasks.is_pending(set.get()));
    EXPECT_EQ(log.events, (strings{"run deferred", "~deferred"}));
}

// A task deferred on a set with that same set as its parent counts in the set
// again as it is posted: the set must stay pending (and its dependents
// unfinished) until that task's own finish completes it.
TEST(TaskSetFinishing, SetThatCountsItsOwnDeferredTaskStaysPendingUntilThatTaskFinishes) {
    journal log;
    task_system tasks;
    idle_workers workers(tasks, 1);
    owned_set set, dependent;
    defer_on_set(tasks, set.get(), set.get(), make("again", log));
    // This count stands for the dependency recorded next; finishing the awaited set is what takes
    // it back.
    tasks.register_set(dependent.get());
    tasks.set_dependencies.push_back({dependent.get(), set.get()});

    tasks.register_set(set.get());
    // The count falls to 0, but posting the deferred task raises it to 1 again before the set is
    // given up. The dependent's record must therefore stay in place.
    tasks.finish_set(set.get());

    ASSERT_EQ(labels(tasks.queue), strings{"again"});
    EXPECT_EQ(pending(*set.get()), 1u);
    EXPECT_TRUE(tasks.is_pending(set.get()));
    EXPECT_EQ(tasks.deferred_by_set.count, 0u);
    EXPECT_EQ(tasks.set_dependencies.count, 1u) << "the dependent waits for the set's real end";
    EXPECT_TRUE(tasks.is_pending(dependent.get()));

    qx::task* again = task_system::take_front(tasks.queue);
    tasks.running.push_back(again);
    // Now the count reaches zero with nothing deferred, so the set and then its dependent are
    // finished.
    tasks.execute(again);
    EXPECT_EQ(pending(*set.get()), 0u);
    EXPECT_FALSE(tasks.is_pending(set.get()));
    EXPECT_FALSE(tasks.is_pending(dependent.get()));
    EXPECT_EQ(tasks.set_dependencies.count, 0u);
    EXPECT_EQ(log.events, (strings{"run again", "~again"}));
}

TEST(TaskSetFinishing, FinishedSetCanBeRegisteredAgain) {
    journal log;
    task_system tasks;
    owned_set set;
    // Each round must take the set through listed and unlisted again. A list reference that was
    // not dropped would show up as a count above 1 at the end.
    for (int frame = 0; frame < 3; ++frame) {
        auto* t = make("t", log);
        tasks.bind_task(t, set.get(), 255, 0);
        EXPECT_EQ(tasks.pending_sets.count, 1u);
        EXPECT_EQ(pending(*set.get()), 1u);
        tasks.post(t);
        EXPECT_EQ(tasks.pending_sets.count, 0u);
    }
    EXPECT_EQ(set->reference_count.load(), 1u);
}

// --- waiting and polling ---------------------------------------------------

TEST(TaskWaiting, RunOnePrefersTheAwaitedSetThenTakesTheFront) {
    journal log;
    task_system tasks;
    idle_workers workers(tasks, 1);
    owned_set mine, theirs;
    auto post = [&](const char* label, task_set* set, u8 priority) {
        auto* t = make(label, log);
        tasks.bind_task(t, set, 255, priority);
        tasks.post(t);
    };
    // The queue becomes theirs high, mine 1, mine 2, theirs low: priority 5 leads, and the rest
    // keep their posting order.
    post("theirs high", theirs.get(), 5);
    post("mine 1", mine.get(), 0);
    post("mine 2", mine.get(), 0);
    post("theirs low", theirs.get(), 0);

    // run_one is called with the lock held and must return with it held, since the calls follow
    // one another without entering again.
    tasks.lock.enter();
    EXPECT_TRUE(tasks.run_one(mine.get()));
    EXPECT_TRUE(tasks.run_one(mine.get()));
    // Nothing of the awaited set is queued any more, so this takes the front, theirs high.
    EXPECT_TRUE(tasks.run_one(mine.get()));
    EXPECT_TRUE(tasks.run_one(nullptr));
    // False means the queue was empty, not that the awaited set had no task.
    EXPECT_FALSE(tasks.run_one(mine.get()));
    tasks.lock.leave();

    EXPECT_EQ(log.events,
              (strings{"run mine 1", "~mine 1", "run mine 2", "~mine 2", "run theirs high",
                       "~theirs high", "run theirs low", "~theirs low"}));
}

TEST(TaskWaiting, RunOneShrinksTheQueueOnlyWhenItErasesTheAwaitedSetsTask) {
    journal log;
    task_system tasks;
    idle_workers workers(tasks, 1);
    owned_set mine;
    // Eight tasks of priority 1 and one of priority 0 behind them make nine entries, which grows
    // the queue to 16 and leaves the awaited task last.
    for (int i = 0; i < 8; ++i) {
        auto* t = make("other", log);
        tasks.bind_task(t, nullptr, 255, 1);
        tasks.post(t);
    }
    auto* t = make("mine", log);
    tasks.bind_task(t, mine.get(), 255, 0);
    tasks.post(t);
    ASSERT_EQ(tasks.queue.capacity, 16u);

    tasks.lock.enter();
    // With no awaited set each call takes the front, leaving 9 - 4 = 5.
    for (int i = 0; i < 4; ++i) tasks.run_one(nullptr);
    EXPECT_EQ(tasks.queue.count, 5u);
    EXPECT_EQ(tasks.queue.capacity, 16u) << "front removals keep the storage";
    // Erasing the awaited task leaves 4 of 16, and the capacity drops to 8. The two ways of
    // removal differ in this, so a change to either shows here.
    tasks.run_one(mine.get());
    EXPECT_EQ(tasks.queue.count, 4u);
    EXPECT_EQ(tasks.queue.capacity, 8u) << "the erase of a preferred task may shrink";
    tasks.lock.leave();
}

TEST(TaskWaiting, WaitRunsQueuedTasksUntilTheSetLeavesThePendingList) {
    journal log;
    task_system tasks;
    idle_workers workers(tasks, 2);
    owned_set mine, theirs;
    auto post = [&](const char* label, task_set* set, u8 affinity, u8 priority) {
        auto* t = make(label, log);
        tasks.bind_task(t, set, affinity, priority);
        tasks.post(t);
    };
    post("theirs", theirs.get(), 255, 9);
    post("mine 1", mine.get(), 255, 0);
    post("pinned", nullptr, 1, 0);
    post("mine 2", mine.get(), 255, 0);

    // This thread matches no worker record, so it helps with the shared queue only. It passes over
    // the front task, although that has priority 9, and returns once its own two are done.
    tasks.wait(mine.get());

    EXPECT_EQ(log.events, (strings{"run mine 1", "~mine 1", "run mine 2", "~mine 2"}));
    EXPECT_EQ(labels(tasks.queue), strings{"theirs"});
    EXPECT_EQ(labels(workers.records[1].queue), strings{"pinned"})
        << "a waiting thread never runs pinned tasks";
}

TEST(TaskWaiting, WaitRunsOtherTasksWhileItsSetHasNoneQueued) {
    journal log;
    task_system tasks;
    idle_workers workers(tasks, 1);
    owned_set mine, theirs;
    // theirs runs first (mine has nothing queued) and queues mine's task, which
    // the wait then prefers to closer, queued earlier.
    auto* second = make("mine", log);
    // The body runs inside the wait below, so it binds and posts from within a task that the
    // waiting thread is executing.
    auto* first = make("theirs", log, [&] {
        tasks.bind_task(second, mine.get(), 255, 0);
        tasks.post(second);
    });
    tasks.bind_task(first, theirs.get(), 255, 0);
    tasks.post(first);
    // Without this the set would not be pending yet and the wait would return before running
    // anything.
    tasks.register_set(mine.get());  // counted for work that closer ends
    auto* closer = make("closer", log, [&] { tasks.finish_set(mine.get()); });
    tasks.bind_task(closer, nullptr, 255, 0);
    tasks.post(closer);

    // The count of mine goes 1, then 2 when theirs queues its task, 1 after that task and 0 when
    // closer finishes it. Preference for the awaited set puts that task ahead of closer despite
    // its later posting.
    tasks.wait(mine.get());
    EXPECT_EQ(log.events,
              (strings{"run theirs", "~theirs", "run mine", "~mine", "run closer", "~closer"}));
}

TEST(TaskWaiting, PollReportsWhetherTheCountIsZero) {
    journal log;
    task_system tasks;
    idle_workers workers(tasks, 1);
    owned_set never, busy;
    qx::task_system* previous = qx::g_task_system;
    // wait_task_set works on the global scheduler, so the test's own is put in place and the
    // previous one restored at the end. The checks between are non-fatal, so the restore is
    // reached even when one fails.
    qx::g_task_system = &tasks;

    // A set that was never registered counts zero and reads as finished in both modes.
    EXPECT_TRUE(qx::wait_task_set(never.get(), false));
    EXPECT_TRUE(qx::wait_task_set(never.get(), true));

    auto* t = make("t", log);
    tasks.bind_task(t, busy.get(), 255, 0);
    tasks.post(t);
    // With false the call just looks: the task stays queued.
    EXPECT_FALSE(qx::wait_task_set(busy.get(), false));
    // With true the call waits, and since the worker has no thread, this thread runs the queued
    // task itself.
    EXPECT_TRUE(qx::wait_task_set(busy.get(), true));
    EXPECT_EQ(log.events, (strings{"run t", "~t"}));
    EXPECT_TRUE(qx::wait_task_set(busy.get(), false));

    qx::g_task_system = previous;
}

}  // namespace

// --- allocation failures -----------------------------------------------------

namespace {

// Takes every free block of the module's task pool while it lives, so that a
// task's memory has to come from the heap.
class drained_task_pool {
public:
    // One byte still takes a whole block, and the loop stops when the chain is empty, before a
    // request would go to the heap.
    drained_task_pool() {
        while (qx::g_task_block_pool.free_head) blocks.push_back(qx::g_task_block_pool.allocate(1));
    }
    // Gives the blocks back, so later tests find the shared pool usable.
    ~drained_task_pool() {
        for (void* block : blocks) qx::g_task_block_pool.release(block);
    }

private:
    std::vector<void*> blocks;
};

}  // namespace

TEST(TaskAllocationFailure, BindIntoASetThatCannotBeListedFailsAndChangesNothing) {
    journal log;
    task_system tasks;
    owned_set fresh, listed;
    // Done while memory is available, so this set already has its node when the heap fails.
    tasks.register_set(listed.get());
    auto* unbound = make("unbound", log);
    auto* bound = make("bound", log);
    {
        qx::test::assertion_capture assertions;
        qx::test::failing_heap no_memory;
        EXPECT_FALSE(tasks.bind_task(unbound, fresh.get(), 255, 0));
        // A set that is listed already needs no node.
        EXPECT_TRUE(tasks.bind_task(bound, listed.get(), 255, 0));
    }
    // A failed bind takes no reference, so the caller still owns the task and has to delete it.
    EXPECT_EQ(unbound->reference_count.load(), 0u);
    EXPECT_EQ(unbound->parent, nullptr);
    // The count must not stay raised after the failure, or the set would never reach zero and the
    // wait below would not return.
    EXPECT_EQ(pending(*fresh.get()), 0u);
    EXPECT_FALSE(tasks.is_pending(fresh.get()));
    EXPECT_EQ(fresh->reference_count.load(), 1u) << "the pending list took no reference";
    tasks.wait(fresh.get());  // returns at once
    EXPECT_EQ(pending(*listed.get()), 2u);

    // Runs at once, as there are no workers, and takes the count from 2 to 1; the finish that
    // follows matches the first registration.
    tasks.post(bound);
    tasks.finish_set(listed.get());
    EXPECT_FALSE(tasks.is_pending(listed.get()));
    delete unbound;
    EXPECT_EQ(log.events, (strings{"run bound", "~bound", "~unbound"}));
}

// A queue that cannot grow does not lose the task: it is destroyed unrun and
// its set finished, as a rejected post is.
TEST(TaskAllocationFailure, TaskThatNoQueueHasRoomForIsDiscardedWithItsSetFinished) {
    // Covers both destinations: 255 is the shared queue and 0 the worker's own.
    for (const u8 affinity : {u8{255}, u8{0}}) {
        journal log;
        task_system tasks;
        idle_workers workers(tasks, 1);
        qx::indexed_vector<qx::task*>& target =
            affinity == 255 ? tasks.queue : workers.records[0].queue;
        for (const char* label : {"a", "b"}) {
            auto* queued = make(label, log);
            tasks.bind_task(queued, nullptr, affinity, 0);
            tasks.post(queued);
        }
        // The test depends on a full queue, since with a free slot the next post would succeed
        // without memory.
        ASSERT_EQ(target.count, target.capacity);
        owned_set set;
        auto* t = make("t", log);
        // Bound before the heap fails, because listing the set needs a node. Priority 9 would
        // place it in front, so a half-done insert would disturb the order checked below.
        tasks.bind_task(t, set.get(), affinity, 9);
        {
            qx::test::assertion_capture assertions;
            qx::test::failing_heap no_memory;
            tasks.post(t);
        }
        EXPECT_EQ(labels(target), (strings{"a", "b"})) << "affinity " << int{affinity};
        EXPECT_EQ(log.events, strings{"~t"});
        EXPECT_EQ(pending(*set.get()), 0u);
        EXPECT_FALSE(tasks.is_pending(set.get()));
        while (qx::task* left = task_system::take_front(target)) left->release();
    }
}

// Finishing a set without memory: a deferred task whose parent cannot be
// listed is destroyed unrun; one that the walk has no room to note is
// discarded with its parent finished for it; a dependent set that cannot be
// noted is finished at once. Nothing stays pending for ever.
TEST(TaskAllocationFailure, FinishingASetWithoutMemoryLeavesNothingPendingForEver) {
    for (const bool parent_listed : {false, true}) {
        journal log;
        task_system tasks;
        owned_set waited, parent, dependent;
        // Decides which failure the walk meets. An unlisted parent needs a node, so binding fails;
        // a listed one binds, and then there is no room to note the task.
        if (parent_listed) tasks.register_set(parent.get());
        defer_on_set(tasks, waited.get(), parent.get(), make("deferred", log));
        tasks.register_set(dependent.get());
        tasks.set_dependencies.push_back({dependent.get(), waited.get()});
        // Listed while memory is available, so that the finish alone runs without it.
        tasks.register_set(waited.get());
        {
            qx::test::assertion_capture assertions;
            qx::test::failing_heap no_memory;
            tasks.finish_set(waited.get());
        }
        const std::string which = parent_listed ? "listed parent" : "unlisted parent";
        EXPECT_EQ(log.events, strings{"~deferred"}) << which;
        // The listed parent goes 1 to 2 when the task is bound and back to 1 when it is discarded.
        // The unlisted one must stay at 0.
        EXPECT_EQ(pending(*parent.get()), parent_listed ? 1u : 0u) << which;
        EXPECT_EQ(tasks.is_pending(parent.get()), parent_listed) << which;
        EXPECT_FALSE(tasks.is_pending(waited.get())) << which;
        // The dependency is settled directly when it cannot be noted, so the dependent does not
        // wait for a finish that never comes.
        EXPECT_FALSE(tasks.is_pending(dependent.get())) << which;
        EXPECT_EQ(tasks.deferred_by_set.count, 0u) << which;
        EXPECT_EQ(tasks.set_dependencies.count, 0u) << which;
    }
}

TEST(TaskAllocationFailure, PostedCallWithoutMemoryForItsTaskIsDeletedUnrunAndItsFutureMarkedDone) {
    journal log;
    task_system tasks;
    call_target target{&log};
    auto* call = new noted_call(&target);
    qx::shared_ptr<qx::future_state<void>> future;
    {
        // A task's memory can come from the pool or the heap, so both must be exhausted. The pool
        // is emptied first, while the heap still works.
        drained_task_pool drained;
        qx::test::failing_heap no_memory;
        future = tasks.post_call(call, 255, 0);
    }
    // There are no workers, so a successful post would have logged "call" first. The call is
    // consumed even though no task could be made for it.
    EXPECT_EQ(log.events, strings{"~call"});
    ASSERT_TRUE(future);
    EXPECT_EQ(future->done, 1) << "nobody may wait for it for ever";
    // The deleted call gave up its reference, so the caller holds the last one.
    EXPECT_EQ(future->reference_count.load(), 1u);
}
