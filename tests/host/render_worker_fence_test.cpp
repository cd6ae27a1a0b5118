// Work the host runs on a render worker: on that worker's thread, after what
// was pinned there before, and never waited for while the scheduler takes no
// work.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "host/lib/host_scheduler.h"
#include "host/lib/render_worker_fence.h"

namespace {

TEST(RenderWorkerFence, WithoutWorkersTheWorkRunsHereAtOnce) {
    qx::host::HostScheduler scheduler(0);
    std::thread::id ran_on;
    qx::host::RunOnRenderWorker(scheduler, 0, [&] { ran_on = std::this_thread::get_id(); });
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(RenderWorkerFence, AStoppedSchedulerRunsNothingAndDoesNotHang) {
    qx::host::HostScheduler scheduler(2);
    scheduler.Shutdown();
    bool ran = false;
    qx::host::RunOnRenderWorker(scheduler, 1, [&] { ran = true; });
    qx::host::WaitForRenderWorker(scheduler, 1);
    EXPECT_FALSE(ran);
}

TEST(RenderWorkerFenceConcurrency, TheWaitEndsAfterEverythingPinnedBeforeIt) {
    qx::host::HostScheduler scheduler(3);
    constexpr qx::u8 worker = 2;
    std::thread::id worker_thread;
    qx::host::RunOnRenderWorker(scheduler, worker,
                                [&] { worker_thread = std::this_thread::get_id(); });
    ASSERT_NE(worker_thread, std::this_thread::get_id());

    // Pinned calls nobody waits for, as a plug-in queues its draws.
    struct Recorder {
        std::vector<std::thread::id>* seen;
        void Run() { seen->push_back(std::this_thread::get_id()); }
    };
    std::vector<std::thread::id> seen;  // written on the worker only
    Recorder recorder{&seen};
    constexpr int posts = 50;
    for (int i = 0; i < posts; ++i) {
        auto* call = new qx::member_call0<void, Recorder>(&recorder, &Recorder::Run);
        scheduler.post_call(call, worker, 0);
    }
    qx::host::WaitForRenderWorker(scheduler, worker);
    ASSERT_EQ(seen.size(), static_cast<size_t>(posts));
    for (const std::thread::id& id : seen) EXPECT_EQ(id, worker_thread);
    scheduler.Shutdown();
}

}  // namespace
