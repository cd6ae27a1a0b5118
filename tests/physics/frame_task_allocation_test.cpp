// The physics frame's tasks when the scheduler has no memory to count them in
// their set: the task is dropped unrun, its set stays done, and the next frame
// runs as if nothing had happened.
#include <gtest/gtest.h>

#include "cstl/support/allocation_failure.h"
#include "physics/support/world_test_support.h"

namespace {

using world_test::World;

class FrameTaskAllocation : public ::testing::TestWithParam<qx::u32> {};

TEST_P(FrameTaskAllocation, UpdateOrCommitThatCannotBeCountedIsDroppedAndTheNextOneRuns) {
    World world(GetParam());
    qx::host::SceneNode* node = world.Node("falling", {0, 10, 0});
    const qx::core::RigidBody* falling = world.Body(node);
    world.Box(node);
    world.Frame();  // its commit made the body
    qx::bullet::PhysicSystem& physics = world.physics();
    btRigidBody& body = World::BulletBody(falling);
    const float height = body.getWorldTransform().getOrigin().y();
    // Reported now, made by the next commit that runs.
    qx::host::SceneNode* later = world.Node("later", {3, 10, 0});
    const qx::core::RigidBody* added = world.Body(later);
    world.Box(later);
    {
        qx::test::assertion_capture assertions;
        qx::test::failing_heap no_memory;
        physics.Update(world_test::frame_step);
        physics.Commit();
    }
    EXPECT_TRUE(physics.IsUpdateDone(false));
    EXPECT_TRUE(physics.IsCommitDone(false));
    EXPECT_TRUE(physics.IsUpdateDone(true));
    EXPECT_TRUE(physics.IsCommitDone(true));
    EXPECT_EQ(added->handle, nullptr) << "no commit ran";
    EXPECT_EQ(body.getWorldTransform().getOrigin().y(), height) << "no step ran";

    world.Frame();
    ASSERT_NE(added->handle, nullptr);
    EXPECT_NE(added->handle->body.get(), nullptr);
    EXPECT_LT(body.getWorldTransform().getOrigin().y(), height);
}

QX_PHYSICS_WORKER_CASES(FrameTaskAllocation);

}  // namespace
