// kinetra driven as a host drives it, through the loaded module: its update
// and commit tasks run on the host's scheduler (on the host's worker threads
// when there are any), its bodies move the host's transforms through the
// pending list, and its collision pairs hold the host's nodes. Afterwards the
// module still unloads completely.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/collision.h"
#include "core/physic_system.h"
#include "core/rigid_body.h"
#include "foundation/math/matrix.h"
#include "host/lib/frame_driver.h"
#include "host/lib/host_scene.h"
#include "host/lib/host_transforms.h"
#include "physics/module/support/kinetra_host.h"

namespace physics_test {
namespace {

using qx::core::Component;
using qx::host::SceneNode;
using qx::host::SceneTransform;
using qx::host::SceneTransformSystem;

// One second over 60, rounded to whole nanoseconds. The 180 frames driven below therefore simulate
// about three seconds.
const qx::time_value frame_step{0, 16'666'667};  // 60 Hz

// The parameter is the number of worker threads the host's scheduler gets.
class KinetraFramesConcurrency : public ::testing::TestWithParam<qx::u32> {};

TEST_P(KinetraFramesConcurrency, SphereFallsOntoStaticGroundAndTheirPairHoldsBothNodes) {
    {
        // Declared first so that it is destroyed last, on an early return from a failed assertion
        // too. The system and the components come from the module, so their references must go
        // while its code is still mapped.
        LoadedKinetra kinetra(GetParam());
        ASSERT_TRUE(kinetra.ok());
        qx::core::IPhysicSystemPlugin& plugin = *kinetra.plugin;

        qx::shared_ptr<SceneTransformSystem> transforms = new SceneTransformSystem();
        qx::shared_ptr<qx::core::IPhysicSystem> system = plugin.MakePhysicSystem();
        ASSERT_NE(system.get(), nullptr);
        qx::u32 nodes_destroyed = 0;
        qx::shared_ptr<SceneNode> ground = new SceneNode(1, "ground");
        qx::shared_ptr<SceneNode> ball = new SceneNode(2, "ball");
        ground->destroyed_count = &nodes_destroyed;
        ball->destroyed_count = &nodes_destroyed;
        // These keep the components alive after the system has let them go, so that their fields
        // can still be read at the end.
        std::vector<qx::shared_ptr<Component>> reported;  // the host's references
        // The host's reference is taken first, so the component has an owner before the node and
        // the system get to see it.
        auto report = [&](SceneNode* node, Component* component) {
            reported.emplace_back(component);
            node->Attach(component);
            system->AddComponent(component);
        };

        // The slab is 1 high and centred at -0.5, so its top lies at y = 0 and a ball of radius
        // 0.5 comes to rest with its centre at 0.5.
        auto* ground_transform = new SceneTransform({0, -0.5f, 0});
        ground->AttachTransform(ground_transform);
        transforms->AddComponent(ground_transform);
        qx::core::RigidBody* ground_body = plugin.MakeRigidBody();
        ground_body->GetParameters()->body_type =
            static_cast<qx::i32>(qx::core::RigidBodyType::Static);
        report(ground.get(), ground_body);
        qx::core::BoxCollision* slab = plugin.MakeBoxCollision();
        slab->size = {20, 1, 20};
        report(ground.get(), slab);

        auto* ball_transform = new SceneTransform({0, 3, 0});
        ball->AttachTransform(ball_transform);
        transforms->AddComponent(ball_transform);
        report(ball.get(), plugin.MakeRigidBody());
        report(ball.get(), plugin.MakeSphereCollision());  // radius 0.5

        SceneTransformSystem* const applied[] = {transforms.get()};
        float previous_height = 3.0f;
        bool fell = false;
        bool touched = false;
        for (int frame = 0; frame < 180; ++frame) {
            qx::host::DriveFrame(*system, frame_step, applied);
            // The transforms and the pair list are read on this thread right below, so both phases
            // must be over when DriveFrame returns, with workers as well as without.
            ASSERT_TRUE(system->IsUpdateDone(false) && system->IsCommitDone(false))
                << "frame " << frame;
            const float height = ball_transform->GetWorld().m13;
            // The first frame only records a height; a fall is a drop between the results of two
            // frames.
            if (frame > 0 && height < previous_height) fell = true;
            previous_height = height;
            for (const qx::core::CollisionPair& pair :
                 system->collision_pairs[system->current_pairs]) {
                // Which node is a and which is b is not fixed, so both orders are accepted. Any
                // other pair, such as a node with itself, fails.
                const bool ground_and_ball =
                    (pair.a.get() == ground.get() && pair.b.get() == ball.get()) ||
                    (pair.a.get() == ball.get() && pair.b.get() == ground.get());
                EXPECT_TRUE(ground_and_ball) << "frame " << frame;
                // A listed pair is a touching one: it has at least one contact and no more than
                // its array can hold.
                EXPECT_GE(pair.contact_count, 1);
                EXPECT_LE(pair.contact_count, qx::core::CollisionPair::max_contacts);
                touched = true;
            }
        }
        EXPECT_TRUE(fell) << "the simulation's poses reach the host's transform";
        EXPECT_TRUE(touched);
        EXPECT_NEAR(previous_height, 0.5f, 0.05f) << "the ball rests on the ground";
        EXPECT_NEAR(ground_transform->GetWorld().m13, -0.5f, 1e-6f)
            << "a static body is never moved";

        // The host takes everything out of the scene, lets one commit delete
        // it, then lets its objects go before the module.
        for (qx::shared_ptr<Component>& component : reported)
            system->RemoveComponent(component.get());
        qx::host::DriveFrame(*system, frame_step, applied);
        for (qx::shared_ptr<Component>& component : reported) {
            EXPECT_EQ(component->system, nullptr);
            // A count of three would mean that the system still holds the component after the
            // commit.
            EXPECT_EQ(component->reference_count.load(), 2u)
                << "the host and the node's table only";
        }
        // The system goes before the nodes because its pairs hold references to them. If one
        // outlived it, dropping the two pointers below would leave a node alive and the count
        // under 2.
        system = nullptr;
        ball = nullptr;
        ground = nullptr;
        EXPECT_EQ(nodes_destroyed, 2u) << "the pairs let the nodes go with the system";
        // The nodes took their references with them, so these are the last ones, and the
        // components are destroyed here, with the module still loaded.
        reported.clear();
    }
    // Checked outside the block, because the module is closed only when kinetra goes out of scope.
    EXPECT_FALSE(IsModuleMapped(KinetraPath()))
        << "the module unloads after its tasks ran on the workers";
}

INSTANTIATE_TEST_SUITE_P(Workers, KinetraFramesConcurrency, ::testing::Values(0u, 4u),
                         [](const ::testing::TestParamInfo<qx::u32>& info) {
                             return "workers" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace physics_test
