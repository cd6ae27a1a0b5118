#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// Queues of stored calls.
//
// call_queue_mt: a double-buffered queue that its owner runs in batches (a
// scene system's commit queue). Any thread may push; execute_lock runs every
// queued call, and the calls that those calls push, before it returns.
//
// call_queue: the host's queue on which calls are scheduled for the host to
// run (the log schedules its flush there). The engine only pushes onto it;
// when handles run and what their value and state mean is the host's business.
#include "cstl/dead_slot"
#include "cstl/indexed_vector"
#include "cstl/vector"
#include "foundation/platform/critical_section.h"
#include "foundation/stored_call.h"
#include "foundation/types.h"

namespace qx {

class call_queue_mt {
public:
    call_queue_mt() { lock.init(); }
    // Queued calls that never ran are released unrun.
    ~call_queue_mt();
    call_queue_mt(const call_queue_mt&) = delete;
    call_queue_mt& operator=(const call_queue_mt&) = delete;

    // Appends the call to the write buffer with a reference of the buffer's.
    // When the buffer cannot grow the call is dropped: its future is marked
    // done, and it is destroyed unless the pusher holds a reference.
    void push(stored_call* call);

    // Runs the queued calls in batches while holding the lock, so a push from
    // another thread waits until the run is over. Each batch closes the write
    // buffer, runs its calls in order and clears it; a call that pushes onto
    // this queue (same thread, re-entering the lock) lands in the other buffer
    // and runs in the next batch. Both buffers are empty on return.
    //
    // A running call that calls execute_lock on this same queue returns at
    // once: running the outer batch again would run its calls twice and free
    // them under the outer loop. What it pushed runs in the outer run's next
    // batch.
    void execute_lock();

    // Releases every call of buffers[buffer] (the last release destroys it) and
    // marks their slots dead. free_storage frees the block; otherwise the
    // capacity stays and the next push takes slot 0 again.
    void clear_buffer(u32 buffer, bool free_storage);

    // Layout, in this order.
    critical_section lock;
    indexed_vector<stored_call*, shared_ptr_ownership_policy<stored_call*>> buffers[2];
    u32 write_index = 0;  // the buffer that receives new calls, 0 or 1
};

struct call_queue {
    // A scheduled call. The queue owns its handles; a handle holds one
    // reference to its call.
    struct handle {
        stored_call* call;  // may be null
        u32 value;          // given by the pusher
        u32 state;          // 0 when pushed
    };

    // Removing a handle from the table releases its call and frees it.
    struct handle_ownership_policy {
        static constexpr bool clear_always_frees = false;
        static void store(handle** slot, handle* element) { *slot = element; }
        static void remove(handle** slot) {
            free_handle(*slot);
            mark_dead_slot(slot);
        }
        static void relocate(handle** to, handle** from) { *to = *from; }
        static void discard(handle* element) { free_handle(element); }
        static void free_handle(handle* element) {
            if (element->call) element->call->release();
            delete element;
        }
    };

    call_queue() { lock.init(); }
    ~call_queue();
    call_queue(const call_queue&) = delete;
    call_queue& operator=(const call_queue&) = delete;

    // Makes a handle {call, value, 0}, then under the queue's lock adds a
    // reference to the call (unless null) and appends the handle to the table.
    // Returns the handle, or null when there was no memory for the handle or
    // the table: the call is then dropped as call_queue_mt::push drops it.
    static handle* push(call_queue* queue, stored_call* call, u32 value);

    // The fields the engine uses come first; the host's own follow in the
    // host's type.
    critical_section lock;
    indexed_vector<handle*, handle_ownership_policy> handles;
};

static_assert(sizeof(call_queue::handle) == 16,
              "host layout: {stored_call*, u32 value, u32 state}");

// Module global: the queue on which log flushes are scheduled. It stays null in
// the plug-ins; a host sets its own module's pointer to its queue.
extern call_queue* log_flush_queue;

}  // namespace qx
