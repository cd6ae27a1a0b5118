#include "foundation/log.h"

#include <atomic>
#include <cstring>
#include <new>
#include <utility>

#include "foundation/platform/scoped_lock.h"
#include "foundation/stored_call.h"

namespace qx {

log_system* g_log_system = nullptr;

namespace {

// The log whose log call or locked flush step runs on this thread. An
// assertion raised there (an allocation failing while an entry is built or
// copied) must not flush that log again from inside.
thread_local const log_system* t_busy_log = nullptr;

class busy_scope {
public:
    explicit busy_scope(const log_system* log) : outer(t_busy_log) { t_busy_log = log; }
    ~busy_scope() { t_busy_log = outer; }
    busy_scope(const busy_scope&) = delete;
    busy_scope& operator=(const busy_scope&) = delete;

private:
    const log_system* outer;
};

// Held in flush_handle by the thread that is scheduling the flush, so that no
// other thread schedules a second one meanwhile.
call_queue::handle g_scheduling_mark{};

std::atomic_ref<call_queue::handle*> flush_handle_of(log_system& log) {
    return std::atomic_ref<call_queue::handle*>(log.flush_handle);
}

void swap_texts(string& a, string& b) {
    a.buffer.swap(b.buffer);
    std::swap(a.cached_hash, b.cached_hash);
    std::swap(a.flags, b.flags);
}

void log_at(const char* level, const char* message, const char* details) {
    if (g_log_system) g_log_system->log(message, level, details);
}

}  // namespace

log_entry::log_entry(const char* message, const char* level, const char* details)
    : message(message), level(level), details(details) {}

void log_entry::swap(log_entry& other) {
    swap_texts(message, other.message);
    swap_texts(level, other.level);
    swap_texts(details, other.details);
}

void log_tail::append(const char* added) {
    u64 length = std::strlen(added);
    if (length > capacity) {
        added += length - capacity;
        length = capacity;
    }
    if (capacity - used < length) {
        const u64 drop = length - (capacity - used);
        std::memmove(text, text + drop, used - drop);  // the ranges overlap
        used -= drop;
    }
    std::memcpy(text + used, added, length);
    used += length;
    text[used] = '\0';
}

log_system::log_system() {
    queue_lock.init();
    tail_lock.init();
}

log_system::~log_system() {
    tail_lock.destroy();
    queue_lock.destroy();
}

void log_system::log(const char* message, const char* level, const char* details) {
    const busy_scope busy(this);

    // One lock section for the message and its line break, so that messages
    // of other threads cannot come between them.
    {
        const scoped_lock hold(tail_lock);
        tail.append(message);
        tail.append("\n");
    }

    // The texts are built before queue_lock is taken; under it they are only
    // moved into the new slot.
    log_entry entry(message, level, details);
    {
        const scoped_lock hold(queue_lock);
        const u32 slot = queue.size();
        queue.push_back(log_entry());
        if (queue.size() > slot) queue[slot].swap(entry);
    }

    // Scheduled after leaving queue_lock: the host may run its queue's calls
    // (this log's flush, which takes queue_lock) under its queue's lock.
    if (flush_handle_of(*this).load(std::memory_order_acquire) == nullptr) schedule_flush();
}

void log_system::schedule_flush() {
    call_queue* queue_for_flush = log_flush_queue;
    if (!queue_for_flush) return;
    auto handle = flush_handle_of(*this);
    call_queue::handle* expected = nullptr;
    if (!handle.compare_exchange_strong(expected, &g_scheduling_mark, std::memory_order_acq_rel))
        return;
    auto* call = new (std::nothrow) member_call0<void, log_system>(this, &log_system::flush);
    // Without memory for the call, the handle or the host's table nothing is
    // scheduled, and a later log call tries again.
    call_queue::handle* scheduled =
        call ? call_queue::push(queue_for_flush, call, flush_call_value) : nullptr;
    handle.store(scheduled, std::memory_order_release);
}

void log_system::flush() {
    log_queue batch;
    {
        const busy_scope busy(this);
        const scoped_lock hold(queue_lock);
        if (queue.empty()) return;
        for (const log_entry& entry : queue) batch.push_back(entry);
        queue.clear(false);
    }
    if (!batch.empty()) signal.Emit(batch);
}

void debug(const char* message, const char* details) { log_at("debug", message, details); }
void warn(const char* message, const char* details) { log_at("warn", message, details); }
void error(const char* message, const char* details) { log_at("error", message, details); }

void flush_log() {
    log_system* log = g_log_system;
    if (log && t_busy_log != log) log->flush();
}

}  // namespace qx
