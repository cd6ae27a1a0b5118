#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// The log. A log call, on the calling thread, appends the message and a line
// break to a text tail that keeps the last 8,192 bytes of everything logged,
// and queues an entry; the queued entries reach the listeners of the log's
// signal in batches when the log is flushed: by the flush that the host keeps
// scheduled for its log object, or at once through flush_log.
//
// The log object belongs to the host. The engine's log code works on the
// host's instance in place, so the layout is shared; both sides compile it
// from this header.
//
// Locking: a log call takes tail_lock, leaves it, then takes queue_lock; it
// never holds both. A flush takes only queue_lock and emits after leaving it,
// so a listener may log. Two flushes that run at once (the host's and an
// assertion's) may hand their batches to the listeners out of order.
#include <cstddef>

#include "cstl/vector"
#include "foundation/call_queue.h"
#include "foundation/platform/critical_section.h"
#include "foundation/signal.h"
#include "foundation/string.h"
#include "foundation/types.h"

namespace qx {

struct log_entry {
    log_entry() = default;
    // A null text gives an empty string.
    log_entry(const char* message, const char* level, const char* details);

    // Exchanges the texts of the two entries without copying them.
    void swap(log_entry& other);

    string message;
    string level;
    string details;
};

// A batch of entries as the listeners receive it.
using log_queue = vector<log_entry>;

// The most recent bytes of everything logged. It never allocates.
struct log_tail {
    static constexpr u64 capacity = 8192;

    // Appends a NUL-terminated text, dropping the oldest bytes (also in the
    // middle of a message) to make room. Of a text longer than the tail only
    // its last 8,192 bytes count.
    void append(const char* added);

    char text[capacity + 1] = {};  // text[used] is always NUL
    u64 used = 0;                  // at most capacity
};

class log_system {
public:
    // The value with which the log's flush is scheduled on the host's queue.
    static constexpr u32 flush_call_value = 5;

    log_system();
    ~log_system();
    log_system(const log_system&) = delete;
    log_system& operator=(const log_system&) = delete;

    // message and level are never null; details may be. Schedules the flush
    // when this log has none yet (see schedule_flush).
    void log(const char* message, const char* level, const char* details);

    // Hands every queued entry, in the order queued, to the listeners as one
    // batch. The queue is emptied and keeps its storage; an empty queue emits
    // nothing.
    void flush();

    // Pushes a stored call of flush onto log_flush_queue with
    // flush_call_value and keeps its handle in flush_handle. Does nothing when
    // a flush is already scheduled, or when there is no queue: the entries then
    // wait for flush_log or a flush scheduled later. Of threads that get here
    // at once, exactly one schedules. Without memory for the call or its
    // handle nothing is scheduled, and the next log call tries again.
    void schedule_flush();

    // Shared layout, in this order.
    Signal1<log_queue const&> signal;  // its listeners receive each flushed batch
    critical_section queue_lock;       // guards queue
    vector<log_entry> queue;           // entries waiting for the next flush
    critical_section tail_lock;        // guards tail
    log_tail tail;
    call_queue::handle* flush_handle =
        nullptr;  // the scheduled flush; accessed atomically, never cleared
};

// Module global: the host's "Log" service, set by PluginLoad (or by a host for
// its own module). The level functions and flush_log do nothing while it is null.
extern log_system* g_log_system;

// g_log_system->log with the level "debug", "warn" or "error". details may be null.
void debug(const char* message, const char* details);
void warn(const char* message, const char* details);
void error(const char* message, const char* details);

// Flushes g_log_system at once, on the calling thread (the assertion report
// does so first). Skipped while this thread is inside a log call or a flush of
// that log: the entry being queued or copied would be disturbed under it.
void flush_log();

static_assert(sizeof(log_entry) == 3 * sizeof(string), "host layout: {message, level, details}");
static_assert(sizeof(log_tail) == 8208, "host layout: {char text[8193], u64 used}");
static_assert(offsetof(log_tail, used) == 8200);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"  // no virtual bases: offsets are well defined
static_assert(offsetof(log_system, signal) == 0);
static_assert(offsetof(log_system, queue_lock) == sizeof(Signal1<log_queue const&>));
static_assert(offsetof(log_system, queue) ==
              offsetof(log_system, queue_lock) + sizeof(critical_section));
static_assert(offsetof(log_system, tail_lock) ==
              offsetof(log_system, queue) + sizeof(vector<log_entry>));
static_assert(offsetof(log_system, tail) ==
              offsetof(log_system, tail_lock) + sizeof(critical_section));
static_assert(offsetof(log_system, flush_handle) == offsetof(log_system, tail) + sizeof(log_tail));
#pragma GCC diagnostic pop

}  // namespace qx
