#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// Tasks and task sets: the units of work posted to the host's scheduler
// (qx::task_system) and the counters that callers wait for or poll.
#include <cstddef>

#include "foundation/shared_object.h"
#include "foundation/types.h"

namespace qx {

class task_set;

// A piece of work. Its memory comes from this module's task block pool (or the
// heap when it does not fit a block) and goes back there when the last
// reference is released, so the module that made a task always frees it.
class task : public shared_object {
public:
    static constexpr u8 any_worker = 255;

    // name is a profiling label; it is turned into an identifier once, here.
    explicit task(const char* name);
    ~task() override = default;

    virtual void run() = 0;

    // Null when neither the pool nor the heap has room: being non-throwing, a
    // new-expression then yields null without running the constructor.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* memory, std::size_t size);

    // Shared layout, in this order.
    u64 profile_id;
    task_set* parent = nullptr;  // the set this task counts toward; no reference held
    u8 affinity = any_worker;    // a worker index (read as signed 8-bit), or any_worker
    i8 priority = 0;             // higher runs earlier
};

// Counts the tasks of a group that have not finished. The owner makes it on
// the heap and holds it by shared reference; it is reused frame after frame.
class task_set : public shared_object {
public:
    // Changed and read only through qx::atomic_* (the scheduler and the host
    // both touch it).
    u32 pending = 0;
};

static_assert(sizeof(task) == 48, "the task header leaves 16 bytes of a 64-byte block");

}  // namespace qx
