#include "host/lib/render_worker_fence.h"

#include <utility>

#include "foundation/platform/atomic.h"
#include "foundation/platform/scoped_lock.h"
#include "foundation/stored_call.h"

namespace qx::host {

namespace {

struct WorkHolder {
    std::function<void()> work;
    void Run() {
        if (work) work();
    }
};

// A post to a scheduler that is not running is dropped and never marks its
// future done: waiting for it would never end.
bool TakesWork(const task_system& tasks) {
    return tasks.worker_count == 0 || atomic_load(&tasks.workers[0].running) == 1;
}

void Wait(future_state<void>& future) {
    scoped_lock held(future.lock);
    while (!future.done) future.condition.sleep(future.lock);
}

}  // namespace

void RunOnRenderWorker(task_system& tasks, u8 worker, std::function<void()> work) {
    if (!TakesWork(tasks)) return;
    WorkHolder holder{std::move(work)};
    // The task owns the call and deletes it; the returned future is ours.
    auto* call = new member_call0<void, WorkHolder>(&holder, &WorkHolder::Run);
    shared_ptr<future_state<void>> future = tasks.post_call(call, worker, 0);
    Wait(*future);
}

void WaitForRenderWorker(task_system& tasks, u8 worker) { RunOnRenderWorker(tasks, worker, {}); }

}  // namespace qx::host
