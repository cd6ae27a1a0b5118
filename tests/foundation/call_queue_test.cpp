#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "cstl/support/allocation_failure.h"
#include "foundation/call_queue.h"
#include "physics/support/failing_nothrow_new.h"

namespace {

using qx::call_queue;
using qx::call_queue_mt;
using qx::future_state;
using qx::shared_ptr;
using qx::u32;

// Counts calls destroyed anywhere in this file.
std::atomic<int> g_destroyed{0};

// Adds a count of destructions to any call type and takes over its constructors, so the queues
// handle it like the type it wraps.
template <typename Call>
struct counted_call : Call {
    using Call::Call;
    ~counted_call() override { g_destroyed.fetch_add(1); }
};

// Notes the ids of the calls that ran, in order.
struct journal {
    // Locked, since calls may run on a thread other than the test's own. The tests read ids
    // directly, but only once no call is running.
    void note(int id) {
        std::lock_guard<std::mutex> hold(mutex);
        ids.push_back(id);
    }
    std::mutex mutex;
    std::vector<int> ids;
};

using note_call = counted_call<qx::member_call1<void, journal, int, int>>;

// The call is returned without a reference; the queue's push takes the first one. A call that is
// never pushed would have to be freed by the caller.
qx::stored_call* note(journal& to, int id) { return new note_call(&to, &journal::note, id); }

class CallQueueMt : public ::testing::Test {
protected:
    void SetUp() override { g_destroyed = 0; }
    call_queue_mt queue;
    journal ran;
};

TEST_F(CallQueueMt, EmptyRunFlipsTheWriteIndexOnceAndRunsNothing) {
    queue.execute_lock();
    // Even a run that finds nothing flips once, so two empty runs bring the index from 0 to 1 and
    // back.
    EXPECT_EQ(queue.write_index, 1u);
    queue.execute_lock();
    EXPECT_EQ(queue.write_index, 0u);
    EXPECT_TRUE(ran.ids.empty());
}

TEST_F(CallQueueMt, PushTakesOneReference) {
    qx::stored_call* call = note(ran, 1);
    queue.push(call);
    EXPECT_EQ(call->reference_count.load(), 1u);
    EXPECT_EQ(queue.buffers[0].count, 1u);
    EXPECT_EQ(queue.buffers[1].count, 0u);
}

TEST_F(CallQueueMt, OneBatchRunsInOrderThenDestroysTheCallsAndFlipsBack) {
    qx::stored_call* first = note(ran, 1);
    // Copied before the run, because the run destroys the call. The copy holds a second reference
    // to the state, and the count of 1 further down shows that the call gave up its own.
    shared_ptr<future_state<void>> first_future = *first->get_future();
    queue.push(first);
    queue.push(note(ran, 2));
    queue.push(note(ran, 3));

    queue.execute_lock();

    EXPECT_EQ(ran.ids, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(g_destroyed.load(), 3);
    EXPECT_EQ(first_future->done, 1u);  // outlives its call while held here
    EXPECT_EQ(first_future->reference_count.load(), 1u);
    EXPECT_EQ(queue.write_index, 0u);  // flipped twice
    EXPECT_EQ(queue.buffers[0].count, 0u);
    EXPECT_EQ(queue.buffers[1].count, 0u);
}

// Pushes its follow-up onto the queue that is running it, up to `last`.
struct relay {
    void run(int id) {
        ran->note(id);
        if (id < last)
            queue->push(new counted_call<qx::member_call1<void, relay, int, int>>(this, &relay::run,
                                                                                  id + 1));
    }
    call_queue_mt* queue;
    journal* ran;
    int last;
};

TEST_F(CallQueueMt, CallsPushedWhileRunningRunInLaterBatchesOfTheSameRun) {
    relay chain{&queue, &ran, 3};
    queue.push(new counted_call<qx::member_call1<void, relay, int, int>>(&chain, &relay::run, 1));
    queue.push(note(ran, 10));

    queue.execute_lock();

    // Batch 1: 1 and 10; batch 2: 2; batch 3: 3.
    EXPECT_EQ(ran.ids, (std::vector<int>{1, 10, 2, 3}));
    EXPECT_EQ(g_destroyed.load(), 4);
    EXPECT_EQ(queue.write_index, 0u);  // four flips: three batches and the empty check
    EXPECT_EQ(queue.buffers[0].count + queue.buffers[1].count, 0u);
}

// Calls execute_lock on the queue that is running it.
struct nested_runner {
    void run() {
        ran->note(1);
        // Goes into the buffer that is not running. If the nested run took it, 2 would come before
        // 3; instead the journal reads 1, 3, then 4 from the same batch, and 2 from the next.
        queue->push(note(*ran, 2));
        queue->execute_lock();  // must return at once
        ran->note(3);
    }
    call_queue_mt* queue;
    journal* ran;
};

TEST_F(CallQueueMt, NestedRunOnTheSameQueueReturnsAtOnceAndTheOuterRunTakesItsCalls) {
    nested_runner runner{&queue, &ran};
    queue.push(
        new counted_call<qx::member_call0<void, nested_runner>>(&runner, &nested_runner::run));
    queue.push(note(ran, 4));

    queue.execute_lock();

    EXPECT_EQ(ran.ids, (std::vector<int>{1, 3, 4, 2}));
    EXPECT_EQ(g_destroyed.load(), 3);
    EXPECT_EQ(queue.buffers[0].count + queue.buffers[1].count, 0u);
}

// Runs another queue from inside a call: only the same queue is refused.
struct other_queue_runner {
    void run() { other->execute_lock(); }
    call_queue_mt* other;
};

TEST_F(CallQueueMt, ARunningCallMayRunAnotherQueue) {
    call_queue_mt other;
    other.push(note(ran, 7));
    other_queue_runner runner{&other};
    queue.push(new counted_call<qx::member_call0<void, other_queue_runner>>(
        &runner, &other_queue_runner::run));

    queue.execute_lock();

    EXPECT_EQ(ran.ids, (std::vector<int>{7}));
    EXPECT_EQ(other.buffers[0].count + other.buffers[1].count, 0u);
}

TEST_F(CallQueueMt, ClearedBufferKeepsItsCapacityAndTheNextPushTakesSlotZero) {
    for (int id = 0; id < 3; ++id) queue.push(note(ran, id));
    queue.execute_lock();
    const auto& buffer = queue.buffers[0];
    EXPECT_EQ(buffer.capacity, 4u);
    for (u32 i = 0; i < buffer.capacity; ++i) EXPECT_EQ(buffer.order[i], i);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.slots[i]), qx::dead_slot_marker);

    qx::stored_call* next = note(ran, 9);
    queue.push(next);
    EXPECT_EQ(buffer.order[0], 0u);
    EXPECT_EQ(buffer.slots[0], next);
}

TEST_F(CallQueueMt, ClearingWithFreeingReleasesUnrunCallsAndTheStorage) {
    qx::stored_call* call = note(ran, 1);
    shared_ptr<future_state<void>> future = *call->get_future();
    queue.push(call);

    // Releases the call without running it. Its future stays not done, unlike after a push that
    // failed for lack of memory.
    queue.clear_buffer(0, true);

    EXPECT_EQ(g_destroyed.load(), 1);
    EXPECT_EQ(future->done, 0u);
    EXPECT_TRUE(ran.ids.empty());
    const auto& buffer = queue.buffers[0];
    EXPECT_EQ(buffer.slots, nullptr);
    EXPECT_EQ(buffer.order, nullptr);
    EXPECT_EQ(buffer.capacity, 0u);
    EXPECT_EQ(buffer.count, 0u);
}

TEST(CallQueue, PushMakesAHandleThatHoldsOneReferenceInPushOrder) {
    g_destroyed = 0;
    journal ran;
    {
        call_queue queue;
        qx::stored_call* calls[3] = {note(ran, 1), note(ran, 2), note(ran, 3)};
        const u32 values[3] = {5, 0, 7};
        call_queue::handle* handles[3];
        // Three different values, one of them zero, make a mix-up between handles visible. The
        // handles belong to the queue, so the test only looks at them.
        for (int i = 0; i < 3; ++i) handles[i] = call_queue::push(&queue, calls[i], values[i]);

        ASSERT_EQ(queue.handles.count, 3u);
        for (u32 i = 0; i < 3; ++i) {
            ASSERT_NE(handles[i], nullptr);
            EXPECT_EQ(queue.handles[i], handles[i]);
            EXPECT_EQ(handles[i]->call, calls[i]);
            EXPECT_EQ(handles[i]->value, values[i]);
            EXPECT_EQ(handles[i]->state, 0u);
            EXPECT_EQ(calls[i]->reference_count.load(), 1u);
        }
        EXPECT_TRUE(ran.ids.empty());  // pushing runs nothing
    }
    EXPECT_EQ(g_destroyed.load(), 3);  // the queue owned the handles and their references
}

TEST(CallQueue, PushAcceptsANullCall) {
    call_queue queue;
    // A null call still gets a handle with its value, and the queue counts it like any other.
    call_queue::handle* handle = call_queue::push(&queue, nullptr, 5);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->call, nullptr);
    EXPECT_EQ(queue.handles.count, 1u);
}

// A push that finds no memory drops the call: its future reads done, so that
// nobody waits for it, and it is destroyed unless the pusher keeps a reference.
struct failed_push_case {
    const char* what;
    bool host_queue;    // call_queue::push, else call_queue_mt::push
    bool handle_fails;  // the host queue's handle, else the table or buffer
    bool pusher_holds;
};

TEST(CallQueueAllocationFailure, CallThatCannotBeQueuedIsDroppedWithItsFutureMarkedDone) {
    const failed_push_case cases[] = {
        {"host queue, no handle", true, true, false},
        {"host queue, no handle, held", true, true, true},
        {"host queue, no table", true, false, false},
        {"host queue, no table, held", true, false, true},
        {"commit queue, no buffer", false, false, false},
        {"commit queue, no buffer, held", false, false, true},
    };
    for (const failed_push_case& c : cases) {
        g_destroyed = 0;
        journal ran;
        call_queue host;
        call_queue_mt commit;
        qx::stored_call* call = note(ran, 1);
        // Taken before the push, so that dropping the call leaves this reference. Without it the
        // failed push destroys the call, and only the future may be looked at afterwards.
        if (c.pusher_holds) call->add_ref();
        const shared_ptr<future_state<void>> future = *call->get_future();
        {
            qx::test::assertion_capture assertions;
            // Active in every case, even when the handle is what fails. The capture above it takes
            // the assertions raised by the refused allocations.
            qx::test::failing_heap no_memory;
            g_fail_nothrow = c.handle_fails;
            if (c.host_queue) {
                EXPECT_EQ(call_queue::push(&host, call, 5), nullptr) << c.what;
            } else {
                commit.push(call);
            }
            // Reset before the checks, so later nothrow allocations in the program succeed again.
            g_fail_nothrow = false;
        }
        EXPECT_EQ(host.handles.count, 0u) << c.what;
        EXPECT_EQ(commit.buffers[0].count, 0u) << c.what;
        EXPECT_EQ(future->done, 1u) << c.what;
        EXPECT_EQ(g_destroyed.load(), c.pusher_holds ? 0 : 1) << c.what;
        if (c.pusher_holds) {
            // The count of 1 is the pusher's own reference, so the release that follows destroys
            // the call.
            EXPECT_EQ(call->reference_count.load(), 1u) << c.what;
            call->release();
        }
        // Running the queue afterwards shows that nothing was left in it: the future was marked
        // done by the drop and not by a run.
        commit.execute_lock();
        EXPECT_TRUE(ran.ids.empty()) << c.what;
    }
}

TEST(CallQueueAllocationFailure, NullCallWithoutMemoryForItsHandleGivesNoHandle) {
    call_queue queue;
    // Only the nothrow new fails here; the heap for the table still works, so the missing handle
    // alone decides the result.
    g_fail_nothrow = true;
    call_queue::handle* handle = call_queue::push(&queue, nullptr, 5);
    g_fail_nothrow = false;
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(queue.handles.count, 0u);
}

// A pusher blocked on the lock must still be blocked when the batch ends.
struct slow_call_target {
    // Reports that the batch is running, waits until the other thread is about to push, then
    // sleeps to give that thread time to reach the lock. If the push got through meanwhile,
    // push_done would read true here.
    void run() {
        started = true;
        while (!pusher_waiting) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        push_done_during_batch = push_done.load();
    }
    std::atomic<bool> started{false};
    std::atomic<bool> pusher_waiting{false};
    std::atomic<bool> push_done{false};
    // Starts as true so that the test fails if the call never runs. It needs no atomic, because it
    // is read only after the running thread was joined.
    bool push_done_during_batch = true;
};

TEST(CallQueueMtConcurrency, APushFromAnotherThreadWaitsUntilTheBatchIsOver) {
    call_queue_mt queue;
    journal ran;
    slow_call_target target;
    queue.push(new qx::member_call0<void, slow_call_target>(&target, &slow_call_target::run));

    std::thread runner([&] { queue.execute_lock(); });
    while (!target.started) std::this_thread::yield();
    std::thread pusher([&] {
        // Set before the push, because the push itself is expected to block until the batch ends.
        target.pusher_waiting = true;
        queue.push(note(ran, 1));
        target.push_done = true;
    });
    runner.join();
    pusher.join();

    EXPECT_FALSE(target.push_done_during_batch);
    // The pushed call may already have run in a later batch of the runner. If not, this run takes
    // it; either way it is noted once.
    queue.execute_lock();
    EXPECT_EQ(ran.ids, (std::vector<int>{1}));
}

TEST(CallQueueMtConcurrency, EveryCallPushedFromManyThreadsRunsExactlyOnce) {
    g_destroyed = 0;
    constexpr int threads = 4;
    constexpr int per_thread = 2000;
    call_queue_mt queue;
    journal ran;
    std::atomic<int> finished{0};

    std::vector<std::thread> pushers;
    for (int t = 0; t < threads; ++t) {
        pushers.emplace_back([&, t] {
            // The ids do not overlap between threads: thread 2 uses 4000 to 5999, so its sixth
            // call has id 4005.
            for (int i = 0; i < per_thread; ++i) queue.push(note(ran, t * per_thread + i));
            finished.fetch_add(1);
        });
    }
    while (finished.load() < threads) queue.execute_lock();
    for (auto& pusher : pushers) pusher.join();
    // Takes the calls that were pushed after the loop's last run had looked at the buffers.
    queue.execute_lock();

    ASSERT_EQ(ran.ids.size(), size_t{threads * per_thread});
    std::vector<int> seen(threads * per_thread, 0);
    for (int id : ran.ids) ++seen[id];
    for (int count : seen) ASSERT_EQ(count, 1);
    // Each thread's calls ran in the order it pushed them.
    std::vector<int> last(threads, -1);
    for (int id : ran.ids) {
        // Recovers the pushing thread from the id: 4005 / 2000 is 2. Ids rise within a thread, so
        // a smaller one after a larger one would mean a broken order.
        const int t = id / per_thread;
        ASSERT_GT(id, last[t]);
        last[t] = id;
    }
    EXPECT_EQ(g_destroyed.load(), threads * per_thread);
}

TEST(CallQueueConcurrency, HandlesPushedFromManyThreadsAreAllKept) {
    constexpr int threads = 4;
    constexpr int per_thread = 1000;
    call_queue queue;
    journal ran;
    std::vector<std::thread> pushers;
    for (int t = 0; t < threads; ++t) {
        // A failed ASSERT inside this lambda ends only that thread's work; the count of handles
        // after the joins then fails as well.
        pushers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i)
                ASSERT_NE(call_queue::push(&queue, note(ran, i), static_cast<u32>(t)), nullptr);
        });
    }
    for (auto& pusher : pushers) pusher.join();
    ASSERT_EQ(queue.handles.count, u32{threads * per_thread});
    std::vector<int> per_value(threads, 0);
    // The value of a handle is the number of the thread that pushed it, so this counts the handles
    // kept for each thread.
    for (u32 i = 0; i < queue.handles.count; ++i) ++per_value[queue.handles[i]->value];
    for (int count : per_value) EXPECT_EQ(count, per_thread);
}

}  // namespace
