// The host's frame: the update work of a system appends world matrices from a
// scheduler task, the host applies them, and the commit work then sees them;
// with no workers and with four.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "core/scene_system.h"
#include "foundation/stored_call.h"
#include "foundation/task_kinds.h"
#include "foundation/task_system.h"
#include "host/lib/frame_driver.h"
#include "host/lib/host_scheduler.h"
#include "host/lib/host_transforms.h"

namespace {

using qx::host::SceneTransform;
using qx::host::SceneTransformSystem;

// Update posts a task that moves every transform to x = frame; Commit queues
// a call that reads the worlds back, then commits as the base does.
class SteppingSystem : public qx::core::SceneSystem {
public:
    // Keeps raw pointers only; the test's shared pointers must hold the transforms for as long as
    // this system is used.
    SteppingSystem(SceneTransformSystem* transforms, std::vector<SceneTransform*> moved)
        : transforms(transforms), moved(std::move(moved)) {}

    const qx::string& GetName() const override { return name; }

    void Update(qx::time_value) override {
        // Counted up before the post, because Step reads it, perhaps on a worker. The first frame
        // therefore writes 1, not 0.
        ++frame;
        auto* step = new qx::task_member_call0<void, SteppingSystem, &SteppingSystem::Step>(
            "Stepping::Update", this);
        // The task joins update_tasks before it is posted, so that it already belongs to the group
        // when a worker picks it up.
        qx::g_task_system->bind_task(step, update_tasks.get(), qx::task::any_worker, 0);
        qx::g_task_system->post(step);
    }

    void Commit() override {
        // The call goes into the queue first, since PostCommitQueue hands over what the queue
        // holds.
        commit_queue.push(
            new qx::member_call0<void, SteppingSystem>(this, &SteppingSystem::Observe));
        PostCommitQueue();
    }

    void Step() {
        // Step raises updating while it writes and Observe raises committing while it reads; each
        // checks the other's flag on entry, so an overlap of the two phases is reported.
        EXPECT_FALSE(committing.load()) << "update and commit overlap";
        updating = true;
        for (SceneTransform* t : moved) {
            transforms->SetWorld(t,
                                 qx::Matrix4::TranslationMatrix({static_cast<float>(frame), 0, 0}));
        }
        updating = false;
    }

    void Observe() {
        EXPECT_FALSE(updating.load()) << "update and commit overlap";
        committing = true;
        // m03 is the x translation that Step wrote. Each frame appends one value per transform, in
        // the order of moved.
        for (SceneTransform* t : moved) observed.push_back(t->GetWorld().m03);
        committing = false;
    }

    qx::string name{"Stepping"};
    SceneTransformSystem* transforms;
    std::vector<SceneTransform*> moved;
    int frame = 0;
    std::vector<float> observed;
    // Atomic because Step and Observe may run on different threads.
    std::atomic<bool> updating{false};
    std::atomic<bool> committing{false};
};

// The parameter is the number of scheduler workers.
class FrameDriverConcurrency : public ::testing::TestWithParam<qx::u32> {};

TEST_P(FrameDriverConcurrency, CommitSeesTheMatricesOfTheUpdateBeforeIt) {
    qx::host::HostScheduler scheduler(GetParam());
    // The global is put back only after Shutdown. The inner block ends before that, so the systems
    // are released while their scheduler is still installed.
    qx::task_system* previous = qx::g_task_system;
    qx::g_task_system = &scheduler;
    {
        qx::shared_ptr<SceneTransformSystem> transforms = new SceneTransformSystem();
        // held owns the transforms; moved lists the same objects as plain pointers.
        std::vector<qx::shared_ptr<SceneTransform>> held;
        std::vector<SceneTransform*> moved;
        for (int i = 0; i < 8; ++i) {
            held.emplace_back(new SceneTransform({-1, 0, 0}));
            transforms->AddComponent(held.back().get());
            moved.push_back(held.back().get());
        }
        qx::shared_ptr<SteppingSystem> system = new SteppingSystem(transforms.get(), moved);
        SceneTransformSystem* const applied[] = {transforms.get()};

        constexpr int frames = 20;
        for (int f = 1; f <= frames; ++f) {
            qx::host::DriveFrame(*system, qx::time_value(0, 16'666'667), applied);
            // DriveFrame must return with both phases finished and no matrix left pending, or the
            // next frame would start on top of this one.
            EXPECT_TRUE(system->IsUpdateDone(false));
            EXPECT_TRUE(system->IsCommitDone(false));
            EXPECT_TRUE(transforms->pending.empty());
        }
        ASSERT_EQ(system->observed.size(), frames * moved.size());
        for (std::size_t i = 0; i < system->observed.size(); ++i) {
            // With 8 transforms, values 0 to 7 must be 1, values 8 to 15 must be 2, and the last,
            // 159, must be 20. A commit that saw the previous frame's matrices would be one too
            // low.
            ASSERT_EQ(system->observed[i], static_cast<float>(1 + i / moved.size())) << i;
        }
        // held is destroyed before transforms, so the components are taken out while both still
        // exist.
        for (SceneTransform* t : moved) transforms->RemoveComponent(t);
    }
    scheduler.Shutdown();
    qx::g_task_system = previous;
}

// With 0 workers the frame must complete without any worker thread; with 4 the update can run
// beside the driving thread.
INSTANTIATE_TEST_SUITE_P(Workers, FrameDriverConcurrency, ::testing::Values(0u, 4u));

}  // namespace
