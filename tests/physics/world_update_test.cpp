// The update task on real Bullet worlds: how the frame's step becomes
// substeps, what the back pair buffer holds after a step, and how the pairs'
// node references come and go as the buffers flip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "physics/support/world_test_support.h"
#include "plugins/physics/bullet_math.h"

namespace world_test {
namespace {

class WorldUpdate : public ::testing::TestWithParam<u32> {};

// Pairs that name the node, in both buffers.
u32 PairsNaming(const qx::bullet::PhysicSystem& system, const qx::core::Node* node) {
    u32 count = 0;
    for (const auto& buffer : system.collision_pairs) {
        for (const qx::core::CollisionPair& pair : buffer)
            count += (pair.a.get() == node) + (pair.b.get() == node);
    }
    return count;
}

TEST_P(WorldUpdate, BoxDroppedOnStaticGroundComesToRestOnItWithItsPairInFront) {
    World host(GetParam());
    qx::host::SceneNode* ground = host.Ground();
    qx::host::SceneNode* box = host.Node("box", {0, 3, 0});
    host.Body(box);
    host.Box(box);

    host.Frames(180);

    EXPECT_NEAR(host.Position(box).y, 0.5f, 0.02f);
    EXPECT_NEAR(host.Position(box).x, 0.0f, 0.01f);
    EXPECT_FLOAT_EQ(host.Position(ground).y, -0.5f);  // a static ground with mass 1 stays put
    const auto& front = host.physics().collision_pairs[host.physics().current_pairs];
    ASSERT_EQ(front.size(), 1u);
    const qx::core::CollisionPair& pair = front[0];
    EXPECT_EQ((std::set<const qx::core::Node*>{pair.a.get(), pair.b.get()}),
              (std::set<const qx::core::Node*>{ground, box}));
    ASSERT_GE(pair.contact_count, 1);
    ASSERT_LE(pair.contact_count, 4);
    EXPECT_EQ(host.physics().contact_count, pair.contact_count);
    // Contacts are taken on the second body: its normal points towards the
    // first, so it points up when the second body is the ground.
    const float up = pair.b.get() == ground ? 1.0f : -1.0f;
    for (int j = 0; j < pair.contact_count; ++j) {
        EXPECT_NEAR(pair.contacts[j].normal.y, up, 1e-3f);
        EXPECT_NEAR(pair.contacts[j].position.y, 0.0f, 0.02f);
    }
}

// The frame's step, converted in single precision, is what Bullet
// accumulates; each substep of fixed_timestep (here 1 s, gravity -10)
// changes a falling body's speed by 10.
struct StepCase {
    const char* name;
    std::vector<qx::time_value> steps;
    float vertical_speed;
};

TEST_P(WorldUpdate, StepSecondsAndNanosecondsAddUpToWholeSubstepsAtMostTen) {
    const StepCase cases[] = {
        {"one and a half seconds: one substep", {{1, 500'000'000}}, -10.0f},
        {"the half left over completes a second", {{1, 500'000'000}, {0, 500'000'000}}, -20.0f},
        {"nanoseconds alone are scaled by 1e-9", {{0, 600'000'000}}, 0.0f},
        {"twelve seconds are clamped to ten substeps", {{12, 0}}, -100.0f},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        World host(GetParam());
        qx::host::SceneNode* node = host.Node("faller", {0, 100, 0});
        qx::core::RigidBody* body = host.Body(node);
        host.Box(node);
        host.Frame({0, 0});  // builds the body without stepping
        host.physics().fixed_timestep = 1.0f;
        for (const qx::time_value& step : c.steps) host.Frame(step);
        EXPECT_NEAR(World::BulletBody(body).getLinearVelocity().y(), c.vertical_speed, 1e-3f);
    }
}

TEST_P(WorldUpdate, StepThatIsNotAFinitePositiveNumberLeavesTheWorldAlone) {
    for (float fixed : {0.0f, -1.0f / 60, std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(fixed);
        World host(GetParam());
        host.Ground();
        qx::host::SceneNode* node = host.Node("box", {0, 0.5f, 0});
        qx::core::RigidBody* body = host.Body(node);
        host.Box(node);
        host.Frames(10);
        const float resting_x = host.Position(node).x;

        host.physics().fixed_timestep = fixed;
        World::BulletBody(body).setLinearVelocity(btVector3(1, 0, 0));
        host.Frame();
        // Nothing moved, nothing was queued; the pairs are still gathered.
        EXPECT_EQ(host.Position(node).x, resting_x);
        EXPECT_EQ(host.physics().collision_pairs[host.physics().current_pairs].size(), 1u);

        // Bullet's clock was not disturbed: a valid step steps again.
        host.physics().fixed_timestep = 1.0f / 60;
        host.Frame();
        EXPECT_GT(host.Position(node).x, resting_x + 0.001f);
    }
}

// A frame step below 0 steps nothing but still clears the forces of the
// frame, and leaves Bullet's clock as it was: the frames after it move the
// body bit for bit as in a world that never had it.
TEST_P(WorldUpdate, StepBelowZeroCountsAsZero) {
    float heights[2] = {};
    for (bool negative_step : {false, true}) {
        SCOPED_TRACE(negative_step ? "with a step of -1 s" : "without it");
        World host(GetParam());
        qx::host::SceneNode* node = host.Node("faller", {0, 100, 0});
        qx::core::RigidBody* body = host.Body(node);
        host.Box(node);
        host.Frame({0, 0});
        if (negative_step) {
            host.physics().ApplyForce(body, {0, 1e6f, 0});
            host.Frame({-1, 0});
            EXPECT_EQ(World::BulletBody(body).getTotalForce(), btVector3(0, 0, 0));
            EXPECT_EQ(World::BulletBody(body).getLinearVelocity(), btVector3(0, 0, 0));
        }
        host.Frames(10);
        heights[negative_step] = host.Position(node).y;
    }
    EXPECT_LT(heights[0], 100.0f);
    EXPECT_EQ(heights[1], heights[0]);
}

TEST_P(WorldUpdate, EachPairHoldsOneReferenceToEachNodeUntilItsBufferIsRefilled) {
    World host(GetParam());
    qx::host::SceneNode* ground = host.Ground();
    std::vector<qx::host::SceneNode*> boxes;
    std::vector<qx::core::RigidBody*> bodies;
    for (int i = 0; i < 3; ++i) {
        boxes.push_back(host.Node("box", {3.0f * i - 3, 0.5f, 0}));
        bodies.push_back(host.Body(boxes.back()));
        host.Box(boxes.back());
    }
    const u32 ground_base = ground->reference_count.load();
    const u32 box_base = boxes[0]->reference_count.load();

    for (int frame = 0; frame < 4; ++frame) {
        host.Frame();
        EXPECT_EQ(ground->reference_count.load(), ground_base + PairsNaming(host.physics(), ground))
            << frame;
        EXPECT_EQ(boxes[0]->reference_count.load(),
                  box_base + PairsNaming(host.physics(), boxes[0]))
            << frame;
    }
    EXPECT_EQ(PairsNaming(host.physics(), ground), 6u);  // three pairs in each buffer
    // Grown as one append after the other would grow it: 2, then 4.
    EXPECT_EQ(host.physics().collision_pairs[host.physics().current_pairs].capacity(), 4u);

    // The boxes leave at the commit of this frame. The next update empties
    // the back buffer, the one after the other, and the references go with
    // the pairs.
    for (qx::core::RigidBody* body : bodies) host.physics().RemoveComponent(body);
    host.Frame();
    EXPECT_EQ(PairsNaming(host.physics(), ground), 6u);
    host.Frame();
    EXPECT_EQ(host.physics().contact_count, 0u);
    EXPECT_TRUE(host.physics().collision_pairs[host.physics().current_pairs].empty());
    EXPECT_EQ(ground->reference_count.load(), ground_base + 3);
    host.Frame();
    EXPECT_EQ(ground->reference_count.load(), ground_base);
    EXPECT_EQ(boxes[0]->reference_count.load(), box_base);
}

// The front buffer as gathering the dispatcher's manifolds afresh gives it.
void ExpectFrontMatchesTheManifolds(const World& host, int frame) {
    const qx::bullet::PhysicSystem& system = host.physics();
    const auto& front = system.collision_pairs[system.current_pairs];
    u32 index = 0;
    u32 contacts = 0;
    for (int i = 0; i < system.dispatcher->getNumManifolds(); ++i) {
        const btPersistentManifold& manifold = *system.dispatcher->getInternalManifoldPointer()[i];
        const int points = manifold.getNumContacts();
        if (points == 0) continue;
        contacts += static_cast<u32>(points);
        ASSERT_LT(index, front.size()) << frame;
        const qx::core::CollisionPair& pair = front[index++];
        EXPECT_EQ(pair.a.get(), manifold.getBody0()->getUserPointer()) << frame;
        EXPECT_EQ(pair.b.get(), manifold.getBody1()->getUserPointer()) << frame;
        ASSERT_EQ(pair.contact_count, std::min(points, 4)) << frame;
        for (int j = 0; j < 4; ++j) {
            const qx::Vector3 expected =
                j < points ? qx::bullet::ToVector3(manifold.getContactPoint(j).m_positionWorldOnB)
                           : qx::Vector3();
            EXPECT_EQ(pair.contacts[j].position.y, expected.y) << frame << " contact " << j;
        }
    }
    EXPECT_EQ(index, front.size()) << frame;
    EXPECT_EQ(system.contact_count, contacts) << frame;
}

TEST_P(WorldUpdate, RefilledPairsFollowTheManifoldsAsTheyComeGoAndChangeOrder) {
    World host(GetParam());
    std::vector<qx::host::SceneNode*> nodes{host.Ground()};
    std::vector<qx::core::RigidBody*> bodies;
    // Four resting on the ground from the start, two dropped: their pairs
    // appear later, come and go as they bounce, and a tilted one touches at
    // fewer points first.
    for (int i = 0; i < 6; ++i) {
        const float height = i < 4 ? 0.5f : 1.5f * i - 4.5f;
        nodes.push_back(host.Node("box", {2.0f * i - 5, height, 0}, {0, 0, i == 5 ? 0.3f : 0.0f}));
        bodies.push_back(host.Body(nodes.back()));
        host.Box(nodes.back());
    }
    host.Frame();
    std::vector<u32> base;
    for (qx::host::SceneNode* node : nodes)
        base.push_back(node->reference_count.load() - PairsNaming(host.physics(), node));

    u32 largest_capacity = 0;
    for (int frame = 0; frame < 90; ++frame) {
        // Boxes leaving take their manifolds out of the middle of the list.
        const bool removal = frame == 40 || frame == 60;
        if (frame == 40) host.physics().RemoveComponent(bodies[1]);
        if (frame == 60) {
            for (int i : {0, 2, 3}) host.physics().RemoveComponent(bodies[i]);
        }
        host.Frame();
        if (!removal) ExpectFrontMatchesTheManifolds(host, frame);
        for (const auto& buffer : host.physics().collision_pairs) {
            largest_capacity = std::max(largest_capacity, buffer.capacity());
        }
        for (size_t i = 0; i < nodes.size(); ++i) {
            EXPECT_EQ(nodes[i]->reference_count.load(),
                      base[i] + PairsNaming(host.physics(), nodes[i]))
                << "frame " << frame << " node " << i;
        }
    }
    // Five pairs grew a buffer to 8; the one or two pairs of the boxes left
    // take both back to the 2 that appending them one at a time gives.
    EXPECT_EQ(largest_capacity, 8u);
    for (const auto& buffer : host.physics().collision_pairs) {
        EXPECT_GE(buffer.size(), 1u);
        EXPECT_LE(buffer.size(), 2u);
        EXPECT_EQ(buffer.capacity(), 2u);
    }
}

TEST_P(WorldUpdate, EverySubstepQueuesTheMovedNodeAndTheStepIsTimed) {
    World host(GetParam());
    qx::host::SceneNode* node = host.Node("faller", {0, 10, 0});
    host.Body(node);
    host.Box(node);
    host.Frame({0, 0});
    host.physics().Update({0, 40'000'000});  // two substeps of 1/60 s
    host.physics().IsUpdateDone(true);
    ASSERT_EQ(host.transforms.pending.size(), 2u);
    EXPECT_EQ(host.transforms.pending[0].transform, node->GetTransform());
    EXPECT_LT(host.transforms.pending[1].world.m13, host.transforms.pending[0].world.m13);
    const qx::time_value duration = host.physics().last_step_duration;
    EXPECT_TRUE(duration.seconds > 0 || duration.nanoseconds > 0);
    host.physics().Commit();
    host.physics().IsCommitDone(true);
}

QX_WORLD_TEST_WITH_WORKERS(WorldUpdate);

// A scheduler that no longer accepts work drops the update task unrun; its
// set is finished for it, so waiting for the update returns.
TEST(WorldUpdateRejected, UpdateThatTheSchedulerDropsDoesNotHangItsWaiter) {
    World host(2);
    qx::host::SceneNode* node = host.Node("faller", {0, 10, 0});
    host.Body(node);
    host.Box(node);
    host.Frame({0, 0});
    host.scheduler.Shutdown();
    host.physics().Update(frame_step);
    EXPECT_TRUE(host.physics().IsUpdateDone(true));
    EXPECT_TRUE(host.transforms.pending.empty());  // nothing stepped
}

}  // namespace
}  // namespace world_test
