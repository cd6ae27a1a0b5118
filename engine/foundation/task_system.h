#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// qx::task_system: the host's task scheduler ("Task" service). The host makes
// the object and runs its worker threads; the engine's scheduler code below
// works on the fields of that object in place, so the layout is shared and
// both sides compile it from this header.
//
// A task is bound (one reference, affinity, priority, parent set counted),
// posted, queued by priority or run at once, executed, and released. With no
// workers every task runs on its posting thread. A thread that waits for a set
// runs tasks of the shared queue meanwhile.
//
// Locking: one re-entrant lock guards every list. Executing a task and
// finishing a set post tasks while holding it; such a post that runs its task
// at once (no workers, or a task pinned to the posting worker) runs that task
// under the scheduler's lock. The engine's own tasks never get there (they are
// posted from outside the lock), but a task the host defers on a set or task
// must not take a lock that someone holds while posting (the physics lock is
// one), or the two threads deadlock. Lock order: scheduler, then task pool.
#include "cstl/indexed_vector"
#include "foundation/future.h"
#include "foundation/platform/condition_variable.h"
#include "foundation/platform/critical_section.h"
#include "foundation/shared_object.h"
#include "foundation/stored_call.h"
#include "foundation/task.h"
#include "foundation/types.h"

namespace qx {

struct task_system {
    // The host's record of one worker thread.
    struct worker {
        u32 thread_id = 0;  // as current_thread_id() reports it on that thread
        u32 running = 0;    // 1 while the scheduler accepts work (only workers[0] is read); atomic
        indexed_vector<task*> queue;  // tasks pinned to this worker, sorted like the shared queue
    };

    struct pending_set_node {
        task_set* set;  // holds one reference
        pending_set_node* previous;
        pending_set_node* next;
    };

    // The sets with unfinished tasks, in registration order.
    struct pending_set_list {
        u32 count = 0;
        pending_set_node* head = nullptr;
        pending_set_node* tail = nullptr;
    };

    // Posted, counted in parent, when the waited set finishes.
    struct deferred_on_set {
        task_set* waited;  // no reference
        shared_ptr<task_set> parent;
        u8 affinity;
        u8 priority;
        shared_ptr<qx::task> task;
    };

    // Posted, counted in the waited task's parent set, when the waited task has run.
    struct deferred_on_task {
        qx::task* waited;  // no reference
        u8 affinity;
        u8 priority;
        shared_ptr<qx::task> task;
    };

    // When set finishes, dependent is finished once.
    struct set_dependency {
        task_set* dependent;  // no reference
        task_set* set;        // no reference
    };

    // An empty scheduler without workers: every task runs on its posting thread.
    task_system();
    // Drops, without running them, the tasks still queued or deferred and the
    // references of the pending list. The host has stopped its workers and
    // cleared and freed their records before.
    ~task_system();

    task_system(const task_system&) = delete;
    task_system& operator=(const task_system&) = delete;

    // Adds the scheduler's reference to the task, stores affinity (clamped to
    // the last worker), parent set and priority, and counts the task in the set.
    // False when the set could not be listed (no memory for its node): the task
    // is then left as it was, unreferenced and uncounted, and the caller
    // destroys it instead of posting it.
    bool bind_task(qx::task* task, task_set* set, u8 affinity, u8 priority);
    // Counts one more task in the set, listing it as pending if it is not.
    // False, with nothing changed, when the list node cannot be allocated.
    bool register_set(task_set* set);
    // Binds the task and posts it; a task that cannot be bound is destroyed
    // unrun (it was never counted in the set).
    void bind_and_post(qx::task* task, task_set* set, u8 affinity, u8 priority);
    // Runs the task at once (no workers), dispatches it (workers running), or
    // discards it: destroyed unrun, with its set finished for it.
    void post(qx::task* task);
    // Queues the task (shared or pinned queue) or runs it at once when pinned
    // to the calling worker. A task that no queue has room for is discarded.
    void dispatch(qx::task* task);
    // Behind the last queued task of equal or higher priority; false when the
    // queue could not grow (the task was not queued). Lock held.
    bool enqueue_by_priority(indexed_vector<qx::task*>& queue, qx::task* task);
    // Runs a bound task, posts what waited on it, finishes its set and drops the
    // scheduler's reference. The task was appended to `running` before.
    void execute(qx::task* task);
    // Counts one task of the set as finished; the last one posts what waited on
    // the set, finishes its dependent sets and takes it off the pending list.
    // The set is done only while its count reads 0 under the lock: a task
    // counted in it meanwhile (a deferred task whose parent is the set itself)
    // keeps it pending, and that task's finish completes it.
    void finish_set(task_set* set);
    // Unlinks every pending-list node of the set. Lock held.
    void remove_pending_set(task_set* set);
    // Runs one task of the shared queue, the first of set if there is one, on
    // the calling thread. Entered and left with the lock held once; false when
    // the shared queue is empty.
    bool run_one(task_set* set);
    // Returns once the set has left the pending list; runs queued tasks or
    // sleeps until a task finishes meanwhile. Never runs pinned tasks, so a
    // worker must not wait for a set whose last task is pinned to itself.
    void wait(task_set* set);
    // Posts the call as a task (no set) and returns its future with a reference
    // of its own. The task owns and finally deletes the call. Without memory
    // for the task the call is deleted unrun and its future marked done.
    shared_ptr<future_state<void>> post_call(stored_call* call, u8 affinity, u8 priority);

    // Destroys a task that will not run and finishes its set for it, so that
    // nobody waits for it for ever.
    void discard(qx::task* task);
    // Takes the front task out of a queue without shrinking it; null when empty.
    // Lock held.
    static qx::task* take_front(indexed_vector<qx::task*>& queue);
    // Whether the set is on the pending list. Lock held.
    bool is_pending(const task_set* set) const;

    // Shared layout, in this order.
    critical_section lock;
    condition_variable work_available;  // one sleeper per shared task, all per pinned task
    condition_variable task_finished;   // all sleepers after every executed task
    indexed_vector<qx::task*> queue;    // tasks for any worker, by falling priority
    indexed_vector<qx::task*> running;  // tasks being executed
    pending_set_list pending_sets;
    indexed_vector<deferred_on_set> deferred_by_set;
    indexed_vector<deferred_on_task> deferred_by_task;
    indexed_vector<set_dependency> set_dependencies;
    u32 worker_count = 0;
    worker* workers = nullptr;  // worker_count records, the host's
};

// The scheduler of this module: the host's "Task" service.
extern task_system* g_task_system;

// With wait set, waits for the set on g_task_system and returns true. Without,
// returns whether the set's count is 0: a set that never had a task is done,
// and a set may read done a moment before it has left the pending list.
bool wait_task_set(task_set* set, bool wait);

}  // namespace qx
