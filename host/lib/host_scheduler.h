#pragma once
// The reference host's "Task" service: the shared qx::task_system with worker
// threads behind its worker records, and the operations that make deferred
// records and set dependencies, which the scheduler code consumes.
#include <latch>
#include <thread>
#include <vector>

#include "foundation/task_system.h"

namespace qx::host {

class HostScheduler final : public task_system {
public:
    // Starts worker_count threads; with 0, every task runs on the thread that
    // posts it. Each worker stores its thread id before any running state is
    // published, so a post that sees the scheduler running also sees the ids.
    explicit HostScheduler(u32 worker_count);
    // Shuts down, then lets the scheduler drop what its lists still hold.
    ~HostScheduler();
    HostScheduler(const HostScheduler&) = delete;
    HostScheduler& operator=(const HostScheduler&) = delete;

    // Waits until nothing is queued and no worker is executing a task, then
    // stops accepting work (later posts are discarded, their sets finished) and
    // joins the workers. Tasks that slipped in while the workers stopped are
    // discarded the same way. Call it from a thread that is not a worker, once
    // the host has stopped posting; a second call does nothing.
    void Shutdown();

    // Posts task, counted in parent, once the set waited finishes; at once when
    // waited is not pending (it has nothing left to finish). The record holds
    // the task and parent by reference until then.
    void DeferOnSet(task_set* waited, task* task, task_set* parent, u8 affinity, u8 priority);
    // Posts task into the parent set of waited once waited has run. Call it
    // after binding waited and before posting it: a record for a task that has
    // already run never fires.
    void DeferOnTask(task* waited, task* task, u8 affinity, u8 priority);
    // Finishes dependent once when set finishes; the dependency counts as one
    // task of dependent until then. Nothing when set is not pending.
    void AddSetDependency(task_set* dependent, task_set* set);

private:
    void WorkerLoop(u32 index);
    bool Idle() const;  // lock held

    std::vector<worker> records_;  // never resized: task_system::workers points here
    std::vector<std::thread> threads_;
    std::latch started_;
    u32 in_flight_ = 0;      // tasks taken by workers and not yet executed; lock
    bool draining_ = false;  // lock
    bool stopping_ = false;  // lock
};

}  // namespace qx::host
