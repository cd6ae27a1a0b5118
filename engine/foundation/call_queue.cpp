#include "foundation/call_queue.h"

#include <new>

#include "cstl/vector_growth"
#include "foundation/platform/scoped_lock.h"

namespace qx {

call_queue* log_flush_queue = nullptr;

namespace {

// A call that could not be queued: its completion is marked, and it is gone
// unless the pusher holds a reference of its own (the queue would have
// released it after running it).
void drop_unqueued(stored_call* call) {
    if (!call) return;
    mark_dropped(*call);
    call->add_ref();
    call->release();
}

// The call queues whose execute_lock is running on this thread, innermost
// first. Kept outside the queue so that its layout stays as shared.
struct running_queue {
    const call_queue_mt* queue;
    running_queue* outer;
};
thread_local running_queue* t_running_queues = nullptr;

bool runs_on_this_thread(const call_queue_mt* queue) {
    for (const running_queue* entry = t_running_queues; entry; entry = entry->outer) {
        if (entry->queue == queue) return true;
    }
    return false;
}

}  // namespace

call_queue_mt::~call_queue_mt() {
    clear_buffer(0, true);
    clear_buffer(1, true);
    lock.destroy();
}

void call_queue_mt::push(stored_call* call) {
    bool stored;
    {
        const scoped_lock hold(lock);
        const u32 before = buffers[write_index].count;
        buffers[write_index].push_back(call);  // takes no reference when it has no room
        stored = buffers[write_index].count != before;
    }
    if (!stored) drop_unqueued(call);
}

void call_queue_mt::execute_lock() {
    if (runs_on_this_thread(this)) return;
    const scoped_lock hold(lock);
    running_queue self{this, t_running_queues};
    t_running_queues = &self;

    write_index = 1 - write_index;
    u32 closed = 1 - write_index;
    while (buffers[closed].count != 0) {
        // Calls pushed meanwhile go to the other buffer, so the count is read once.
        const u32 n = buffers[closed].count;
        for (u32 i = 0; i < n; ++i) buffers[closed][i]->call();
        clear_buffer(closed, false);
        write_index = 1 - write_index;
        closed = 1 - write_index;
    }

    t_running_queues = self.outer;
}

void call_queue_mt::clear_buffer(u32 buffer, bool free_storage) {
    buffers[buffer].clear(free_storage);
}

call_queue::~call_queue() {
    handles.clear(true);
    lock.destroy();
}

call_queue::handle* call_queue::push(call_queue* queue, stored_call* call, u32 value) {
    // Made before the lock is taken, so that the host queue's lock is never
    // held across an allocation of the handle.
    handle* scheduled = new (std::nothrow) handle{call, value, 0};
    if (scheduled) {
        const scoped_lock hold(queue->lock);
        indexed_vector<handle*, handle_ownership_policy>& table = queue->handles;
        // Grown here rather than by the append, so that a table without room
        // leaves the handle to us instead of releasing a call it never held.
        if (table.count >= table.capacity) table.reserve(vector_growth(table.capacity));
        if (table.count < table.capacity) {
            if (call) call->add_ref();
            table.push_back(scheduled);
            return scheduled;
        }
    }
    delete scheduled;
    drop_unqueued(call);
    return nullptr;
}

}  // namespace qx
