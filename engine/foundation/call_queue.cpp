#include "foundation/call_queue.h"

namespace qx {

call_queue* log_flush_queue = nullptr;

namespace {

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
    lock.enter();
    buffers[write_index].push_back(call);
    lock.leave();
}

void call_queue_mt::execute_lock() {
    if (runs_on_this_thread(this)) return;
    lock.enter();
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
    lock.leave();
}

void call_queue_mt::clear_buffer(u32 buffer, bool free_storage) { buffers[buffer].clear(free_storage); }

call_queue::~call_queue() {
    handles.clear(true);
    lock.destroy();
}

call_queue::handle* call_queue::push(call_queue* queue, stored_call* call, u32 value) {
    queue->lock.enter();
    handle* scheduled = new handle{call, value, 0};
    if (call) call->add_ref();
    const u32 before = queue->handles.count;
    queue->handles.push_back(scheduled);
    if (queue->handles.count == before) scheduled = nullptr;
    queue->lock.leave();
    return scheduled;
}

}  // namespace qx
