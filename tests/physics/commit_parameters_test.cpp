// What a new body takes from the settings the host gave it before it
// existed, applied by the commit that creates it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/support/world_test_support.h"

namespace world_test {
namespace {

using Line = CapturedLog::Line;
using Parameters = qx::core::RigidBody::Parameters;

// Checks how the settings stored in a body's parameter block turn into the state of its Bullet
// body. NewBody fills the block before any commit can see it, and the next frame creates the body,
// applies the block and releases it. The tests then read Bullet's flags, mass, factors and
// filters, most of them right after that first frame, before a later step can alter them.
// World-wide settings such as force_sleep must be set before that frame as well.
constexpr int static_flag = btCollisionObject::CF_STATIC_OBJECT;
constexpr int kinematic_flag = btCollisionObject::CF_KINEMATIC_OBJECT;

class CommitParameters : public ::testing::TestWithParam<u32> {};

// A body on a node of its own, its parameter block filled by `fill` before
// the commit that creates it.
template <typename Fill>
qx::core::RigidBody* NewBody(World& host, qx::host::SceneNode* node, int boxes, Fill fill) {
    auto* body = new qx::core::RigidBody();
    // Filling comes before attaching, so the block is complete by the time the commit finds the
    // body.
    fill(*body->GetParameters());
    host.Attach(node, body);
    // The 1.5 spacing puts the boxes at heights 0, 1.5, 3 and so on. With no boxes the body has no
    // mass.
    for (int i = 0; i < boxes; ++i) host.Box(node, {1, 1, 1}, 1.0f, {0, 1.5f * i, 0});
    return body;
}

// The box count doubles as the expected mass, which is kept apart from the inverse mass given to
// Bullet: a kinematic body with one box has mass 1 but inverse mass 0.
struct TypeCase {
    const char* name;
    qx::i32 body_type;
    int boxes;  // of mass 1 each
    int flags;
    float bullet_inverse_mass;
    int activation;
    bool switched_to_static;
};

TEST_P(CommitParameters, BodyTypeDecidesFlagsActivationAndTheMassBulletSees) {
    // Only a dynamic body without mass changes type, and only it logs the switch. A kinematic one
    // stays kinematic without mass, and the unknown type 7 is treated as dynamic.
    const TypeCase cases[] = {
        {"dynamic", 0, 1, 0, 1.0f, ACTIVE_TAG, false},
        {"dynamic without mass", 0, 0, static_flag, 0.0f, ISLAND_SLEEPING, true},
        {"kinematic", 1, 1, kinematic_flag, 0.0f, DISABLE_DEACTIVATION, false},
        {"kinematic without mass", 1, 0, kinematic_flag, 0.0f, DISABLE_DEACTIVATION, false},
        {"static", 2, 1, static_flag, 0.0f, ISLAND_SLEEPING, false},
        {"static without mass", 2, 0, static_flag, 0.0f, ISLAND_SLEEPING, false},
        {"no such type", 7, 1, 0, 1.0f, ACTIVE_TAG, false},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh world for each case keeps the log to one commit and the node's uid at 1, as the
        // expected message needs.
        World host(GetParam());
        qx::host::SceneNode* node = host.Node("crate");
        qx::core::RigidBody* body =
            NewBody(host, node, c.boxes, [&](Parameters& p) { p.body_type = c.body_type; });
        host.Frame();

        const btRigidBody& bullet = World::BulletBody(body);
        EXPECT_EQ(bullet.getCollisionFlags(), c.flags);
        EXPECT_FLOAT_EQ(bullet.getInvMass(), c.bullet_inverse_mass);
        EXPECT_FLOAT_EQ(body->handle->mass,
                        static_cast<float>(c.boxes));  // kept for a change of type
        EXPECT_EQ(bullet.getActivationState(), c.activation);
        std::vector<Line> expected{
            {"debug", "Bullet: 1 bodies to create, 0 to delete, 1 to update"}};
        if (c.switched_to_static) {
            expected.push_back(
                {"debug",
                 "Bullet: Rigid body type on node 'crate' (uid: 1) has been switched to "
                 "Static because its total mass is 0"});
        }
        EXPECT_EQ(host.Lines(), expected);
    }
}

TEST_P(CommitParameters, KinematicBodiesFollowTheirNodesWhateverTheirCollisionsWeigh) {
    World host(GetParam());
    for (float mass : {1.0f, 0.0f}) {
        SCOPED_TRACE(mass);
        // Both bodies share one world, so the depth keeps them apart: mass 1 puts the node at z =
        // 10, mass 0 at z = 0.
        qx::host::SceneNode* node = host.Node("lift", {0, 0, mass * 10});
        qx::core::RigidBody* body = host.Body(node, RigidBodyType::Kinematic);
        host.Box(node, {1, 1, 1}, mass);
        host.Frames(2);
        // The world matrix is written straight into the transform table, so the body can learn of
        // the move only by reading its node's transform.
        host.transforms.worlds[node->GetTransform()->index] =
            qx::Matrix4::TranslationMatrix({3, 4, mass * 10});
        host.Frame();
        const btVector3 origin = World::BulletBody(body).getWorldTransform().getOrigin();
        EXPECT_FLOAT_EQ(origin.x(), 3.0f);
        EXPECT_FLOAT_EQ(origin.y(), 4.0f);
    }
}

TEST_P(CommitParameters, StaticBodyStaysWeightlessWhenItsShapeIsRebuilt) {
    World host(GetParam());
    qx::host::SceneNode* ground = host.Ground();
    qx::core::RigidBody* body = ground->GetComponent<qx::core::RigidBody>();
    host.Frames(2);
    // The extra box forces a rebuild. Its mass 5 brings the handle's total to 6, while Bullet must
    // still be told 0.
    host.Box(ground, {1, 1, 1}, 5.0f, {0, 1, 0});
    host.Frames(30);
    EXPECT_EQ(World::BulletBody(body).getCollisionFlags(), static_flag);
    EXPECT_FLOAT_EQ(World::BulletBody(body).getInvMass(), 0.0f);
    EXPECT_FLOAT_EQ(body->handle->mass, 6.0f);
    // Had the rebuild passed the mass on, gravity would have pulled the ground down during the 30
    // frames.
    EXPECT_FLOAT_EQ(host.Position(ground).y, -0.5f);
}

TEST_P(CommitParameters, SleepComesFromTheBodyOrIsForcedForEveryNewBody) {
    struct Case {
        const char* name;
        qx::u8 force_sleep;
        qx::u8 sleeping;
        qx::i32 body_type;
        int activation;
    };
    // Sleep wins over the body type: a kinematic body would otherwise get DISABLE_DEACTIVATION.
    // The value 7 shows that anything but zero forces sleep.
    const Case cases[] = {
        {"dynamic, forced", 1, 0, 0, ISLAND_SLEEPING},
        {"dynamic, asleep", 0, 1, 0, ISLAND_SLEEPING},
        {"kinematic, asleep", 0, 1, 1, ISLAND_SLEEPING},
        {"kinematic, forced", 7, 0, 1, ISLAND_SLEEPING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World host(GetParam());
        host.physics().force_sleep = c.force_sleep;
        qx::core::RigidBody* body = NewBody(host, host.Node("sleeper"), 1, [&](Parameters& p) {
            p.sleeping = c.sleeping;
            p.body_type = c.body_type;
        });
        host.Frame();
        EXPECT_EQ(World::BulletBody(body).getActivationState(), c.activation);
    }
}

TEST_P(CommitParameters, AxisLockOverrideReplacesTheBodysLockWithItsLowByte) {
    // A factor of 0 locks an axis and 1 leaves it free. An override of 0 means there is none.
    struct Case {
        qx::u8 lock;
        qx::u32 override_value;
        btVector3 linear;
        btVector3 angular;
    };
    // The low three bits lock linear X, Y and Z, the next three the angular axes. So 9 = 1 + 8
    // locks both X axes, and 36 = 4 + 32 both Z axes. The override 256 is not zero, so it applies,
    // but its low byte unlocks everything.
    const Case cases[] = {
        {9, 0, {0, 1, 1}, {0, 1, 1}},    // the body's own lock
        {9, 256, {1, 1, 1}, {1, 1, 1}},  // low byte 0 replaces it
        {0, 36, {1, 1, 0}, {1, 1, 0}},   // linear Z and angular Z
        {255, 0, {0, 0, 0}, {0, 0, 0}},  // bits 64 and 128 lock nothing more
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.lock) << " / " << c.override_value);
        World host(GetParam());
        host.physics().axis_lock_override = c.override_value;
        qx::core::RigidBody* body =
            NewBody(host, host.Node("locked"), 1, [&](Parameters& p) { p.axis_lock = c.lock; });
        host.Frame();
        EXPECT_EQ(World::BulletBody(body).getLinearFactor(), c.linear);
        EXPECT_EQ(World::BulletBody(body).getAngularFactor(), c.angular);
    }
}

TEST_P(CommitParameters, SurfaceAndDampingComeFromTheSecondFrictionRestitutionAndClampedDampings) {
    World host(GetParam());
    qx::core::RigidBody* body = NewBody(host, host.Node("surface"), 1, [](Parameters& p) {
        // The two frictions differ on purpose, so a body that took the first one would show 0.9 in
        // place of 0.2.
        p.friction = 0.9f;
        p.second_friction = 0.2f;
        p.restitution = 0.25f;
        p.linear_damping = 2.5f;
        p.angular_damping = 0.3f;
    });
    host.Frame();
    const btRigidBody& bullet = World::BulletBody(body);
    EXPECT_FLOAT_EQ(bullet.getFriction(), 0.2f);
    EXPECT_FLOAT_EQ(bullet.getRestitution(), 0.25f);
    // Bullet keeps damping within 0 to 1, so 2.5 ends as 1, while 0.3 passes unchanged.
    EXPECT_FLOAT_EQ(bullet.getLinearDamping(), 1.0f);
    EXPECT_FLOAT_EQ(bullet.getAngularDamping(), 0.3f);
    EXPECT_EQ(body->pending, nullptr);  // the block was taken
}

TEST_P(CommitParameters, InitialMotionScalesWithTheMassAndWakesNothing) {
    World host(GetParam());
    qx::core::RigidBody* moving = NewBody(host, host.Node("moving"), 2, [](Parameters& p) {
        p.impulse = {4, 0, 0};
    });
    qx::core::RigidBody* sleeping =
        NewBody(host, host.Node("sleeping", {10, 0, 0}), 1, [](Parameters& p) {
            p.sleeping = 1;
            p.force = {0, 50, 0};
            p.torque = {1, 0, 0};
        });
    host.Frame();  // the commit has run, no step since
    // Two boxes of mass 1 make the body weigh 2, so the impulse of 4 gives a speed of 4 / 2 = 2.
    EXPECT_EQ(World::BulletBody(moving).getLinearVelocity(), btVector3(2, 0, 0));
    const btRigidBody& asleep = World::BulletBody(sleeping);
    EXPECT_EQ(asleep.getActivationState(), ISLAND_SLEEPING);
    // Force and torque stay in Bullet's totals until a step uses and clears them, which is why
    // only one frame is run.
    EXPECT_EQ(asleep.getTotalForce(), btVector3(0, 50, 0));
    EXPECT_EQ(asleep.getTotalTorque(), btVector3(1, 0, 0));
}

TEST_P(CommitParameters, LockedAxisTakesNoPartOfTheInitialMotion) {
    World host(GetParam());
    // Without gravity, the motion seen comes from the initial impulse and force alone.
    host.bullet().setGravity(btVector3(0, 0, 0));
    qx::host::SceneNode* node = host.Node("rail");
    qx::core::RigidBody* body = NewBody(host, node, 1, [](Parameters& p) {
        p.axis_lock = qx::core::AxisLock::LinearX;
        p.impulse = {1, 0, 1};
        // On a free axis with mass 1, this force would add a speed of 1 in a single step of 1/60,
        // so a lock applied too late would be plain to see.
        p.force = {60, 0, 0};
    });
    host.Frames(10);
    EXPECT_FLOAT_EQ(World::BulletBody(body).getLinearVelocity().x(), 0.0f);
    EXPECT_FLOAT_EQ(host.Position(node).x, 0.0f);
    EXPECT_FLOAT_EQ(World::BulletBody(body).getLinearVelocity().z(), 1.0f);  // the free axis moves
}

TEST_P(CommitParameters, LayerGivesGroupAndMaskAndALayerAboveSevenCountsAsZero) {
    struct Case {
        qx::u8 layer;
        int group;
        int mask;
    };
    // Layer 3 gives group 1 << 3 = 8 and the mask stored for it, 12. Layers 9 and 255 lie past the
    // eight masks and fall back to layer 0, with group 1 and its default mask 1.
    const Case cases[] = {{3, 8, 12}, {0, 1, 1}, {9, 1, 1}, {255, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.layer));
        World host(GetParam());
        host.physics().layer_masks[3] = 12;
        qx::core::RigidBody* body = NewBody(host, host.Node("layered"), 1,
                                            [&](Parameters& p) { p.collision_layer = c.layer; });
        host.Frame();
        const btBroadphaseProxy* proxy = World::BulletBody(body).getBroadphaseHandle();
        // The filter lives in the broadphase proxy, so the body must be in the world before it can
        // be read.
        ASSERT_NE(proxy, nullptr);
        EXPECT_EQ(proxy->m_collisionFilterGroup, c.group);
        EXPECT_EQ(proxy->m_collisionFilterMask, c.mask);
    }
}

QX_WORLD_TEST_WITH_WORKERS(CommitParameters);

}  // namespace
}  // namespace world_test
