/*
 * Runs posted tasks on a fixed set of threads that take work from their own queue first and then
 * from the shared one. The queues, deferred records and counters are guarded by one lock, which a
 * worker gives up only while it sleeps or executes a task. Shutdown drains the work, tells the
 * workers to stop, joins them and discards what is left.
 */
#include "host/lib/host_scheduler.h"

#include <atomic>

#include "foundation/platform/scoped_lock.h"
#include "foundation/platform/thread.h"

namespace qx::host {

namespace {

// The release store makes what was written before it, such as the thread ids, visible to a thread
// that reads this state with acquire.
void publish_running(task_system::worker& record, u32 state) {
    std::atomic_ref<u32>(record.running).store(state, std::memory_order_release);
}

}  // namespace

HostScheduler::HostScheduler(u32 count) : records_(count), started_(count) {
    worker_count = count;
    workers = count != 0 ? records_.data() : nullptr;
    threads_.reserve(count);
    for (u32 i = 0; i < count; ++i) threads_.emplace_back([this, i] { WorkerLoop(i); });
    // Each worker counts down after storing its id, so no record is published as running before
    // all ids are there.
    started_.wait();
    // Only the first record is read by posts; it goes last.
    for (u32 i = count; i-- > 0;) publish_running(records_[i], 1);
}

HostScheduler::~HostScheduler() {
    Shutdown();
    // Cleared because records_ is destroyed before the base class destructor runs, which must not
    // find a pointer into it.
    worker_count = 0;
    workers = nullptr;
}

void HostScheduler::Shutdown() {
    // Covers both a second call and a scheduler made with 0 workers.
    if (threads_.empty()) return;

    {
        const scoped_lock hold(lock);
        // Set before the first wait, so the last worker to finish knows that someone is waiting
        // for Idle.
        draining_ = true;
        while (!Idle()) task_finished.sleep(lock);
        for (worker& record : records_) publish_running(record, 0);
        stopping_ = true;
    }
    work_available.wake_all();
    // Joined without the lock, since a worker needs it to wake up and leave its loop.
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();

    // A post that saw the running state just before it changed may have queued
    // after the workers left.
    const scoped_lock hold(lock);
    while (task* t = take_front(queue)) discard(t);
    for (worker& record : records_) {
        while (task* t = take_front(record.queue)) discard(t);
    }
}

void HostScheduler::DeferOnSet(task_set* waited, task* t, task_set* parent, u8 affinity,
                               u8 priority) {
    // The test and the record share one hold of the lock, but posting happens after it: with 0
    // workers the task runs right here.
    bool waits;
    {
        const scoped_lock hold(lock);
        waits = is_pending(waited);
        if (waits) {
            deferred_by_set.push_back(
                {waited, shared_ptr<task_set>(parent), affinity, priority, shared_ptr<task>(t)});
        }
    }
    if (!waits) bind_and_post(t, parent, affinity, priority);
}

void HostScheduler::DeferOnTask(task* waited, task* t, u8 affinity, u8 priority) {
    const scoped_lock hold(lock);
    deferred_by_task.push_back({waited, affinity, priority, shared_ptr<task>(t)});
}

void HostScheduler::AddSetDependency(task_set* dependent, task_set* set) {
    const scoped_lock hold(lock);
    // The order matters: dependent is counted up only once set is known to be pending.
    if (!is_pending(set) || !register_set(dependent)) return;
    // An unchanged count after push_back shows that the record was not stored.
    const u32 before = set_dependencies.count;
    set_dependencies.push_back({dependent, set});
    if (set_dependencies.count == before) finish_set(dependent);  // unrecorded: uncount it
}

void HostScheduler::WorkerLoop(u32 index) {
    worker& self = records_[index];
    self.thread_id = current_thread_id();
    started_.count_down();

    const scoped_lock hold(lock);
    for (;;) {
        task* t = take_front(self.queue);
        if (!t) t = take_front(queue);
        if (t) {
            running.push_back(t);
            // Keeps Idle false until this worker holds the lock again, even if the task has
            // already left the running list.
            ++in_flight_;
            // Let go only while the task runs; the loop's scope holds it again.
            lock.leave();
            execute(t);
            lock.enter();
            // execute woke task_finished before this count dropped.
            if (--in_flight_ == 0 && draining_) task_finished.wake_all();
            continue;
        }
        // Reached only when both queues are empty, so queued tasks are still run after stopping_
        // is set.
        if (stopping_) break;
        work_available.sleep(lock);
    }
}

bool HostScheduler::Idle() const {
    if (queue.count != 0 || running.count != 0 || in_flight_ != 0) return false;
    for (const worker& record : records_) {
        if (record.queue.count != 0) return false;
    }
    return true;
}

}  // namespace qx::host
