// Joints through the physics system's commit: the constraints built for each
// joint kind and body layout, their limits, where a one-body joint puts its
// body, rebuilding and removal, and joints holding bodies over many frames.
#include <BulletDynamics/ConstraintSolver/btGeneric6DofConstraint.h>
#include <BulletDynamics/ConstraintSolver/btPoint2PointConstraint.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/collision.h"
#include "core/joint.h"
#include "core/physic_system.h"
#include "core/rigid_body.h"
#include "plugins/physics/bullet_math.h"
#include "support/scene_test_support.h"

namespace physics_test {
namespace {

using qx::f32;
using qx::u32;
using qx::u8;
using qx::Vector3;
using qx::core::RigidBodyType;

constexpr float pi = std::numbers::pi_v<float>;

// The physics scene with bodies of one sphere each and joints between nodes.
class JointScene : public PhysicsScene {
protected:
    // A rigid body of one sphere on the node, reported (not committed).
    qx::core::RigidBody* AddBody(qx::host::SceneNode* node, RigidBodyType type,
                                 f32 radius = 0.25f) {
        auto* body = new qx::core::RigidBody();
        body->GetParameters()->body_type = static_cast<qx::i32>(type);
        auto* sphere = new qx::core::SphereCollision();
        sphere->radius = radius;
        node->Attach(body);
        node->Attach(sphere);
        system->AddComponent(body);
        system->AddComponent(sphere);
        return body;
    }

    template <typename J>
    J* AddJoint(qx::host::SceneNode* own, qx::host::SceneNode* connected,
                const Vector3& pivot_a = {}, const Vector3& pivot_b = {}) {
        J* joint = new J();
        joint->pivot_a = pivot_a;
        joint->pivot_b = pivot_b;
        joint->connected = connected;
        own->Attach(joint);
        system->AddComponent(joint);
        return joint;
    }

    btTypedConstraint* OnlyConstraint() {
        EXPECT_EQ(world().getNumConstraints(), 1);
        return world().getNumConstraints() == 1 ? world().getConstraint(0) : nullptr;
    }
};

void ExpectVector(const btVector3& actual, const btVector3& expected, float tolerance,
                  const char* what) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance) << what;
    EXPECT_NEAR(actual.y(), expected.y(), tolerance) << what;
    EXPECT_NEAR(actual.z(), expected.z(), tolerance) << what;
}

float Distance(const Vector3& a, const Vector3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

// ---------------------------------------------------------------------------

class JointBuild : public JointScene {};

TEST_P(JointBuild, SphericalJointBetweenTwoBodiesKeepsItsPivotsAndLetsThemCollide) {
    auto* own = Node({0, 0, 0});
    auto* other = Node({2, 0, 0});
    qx::core::RigidBody* a = AddBody(own, RigidBodyType::Dynamic);
    qx::core::RigidBody* b = AddBody(other, RigidBodyType::Dynamic);
    auto* joint = AddJoint<qx::core::SphericalJoint>(own, other, {1, 0, 0}, {-1, 0, 0});
    Commit();

    btTypedConstraint* constraint = OnlyConstraint();
    ASSERT_NE(constraint, nullptr);
    ASSERT_EQ(constraint->getConstraintType(), POINT2POINT_CONSTRAINT_TYPE);
    auto* p2p = static_cast<btPoint2PointConstraint*>(constraint);
    EXPECT_EQ(&p2p->getRigidBodyA(), &BulletBody(a));
    EXPECT_EQ(&p2p->getRigidBodyB(), &BulletBody(b));
    EXPECT_EQ(p2p->getPivotInA(), btVector3(1, 0, 0));
    EXPECT_EQ(p2p->getPivotInB(), btVector3(-1, 0, 0));
    ASSERT_NE(joint->handle, nullptr);
    EXPECT_EQ(joint->handle->constraint.get(), constraint);
    EXPECT_EQ(constraint->getUserConstraintPtr(), joint->handle);
    // Collisions between the linked bodies stay enabled.
    EXPECT_TRUE(BulletBody(a).checkCollideWith(&BulletBody(b)));
    EXPECT_EQ(BulletBody(a).getNumConstraintRefs(), 0);
}

struct D6LimitCase {
    const char* name;
    u8 flags;
    int axis;  // the axis whose limits are set, or -1
    f32 min, max;
    // Expected limits, linear X, Y, Z lower/upper, then angular lower/upper.
    btVector3 linear_lower, linear_upper, angular_lower, angular_upper;
};

class JointD6Limits : public JointScene {};

TEST_P(JointD6Limits, FlagsSelectTheLimitedAxes) {
    const float wrapped = 4.0f - 2.0f * pi;  // 4 rad wraps to about -2.2832
    const btVector3 free_lower(1, 1, 1), free_upper(-1, -1, -1);
    const D6LimitCase cases[] = {
        {"no flags: linear locked, angular free",
         0,
         -1,
         0,
         0,
         {0, 0, 0},
         {0, 0, 0},
         free_lower,
         free_upper},
        {"linear X", 1, 0, -1, 2, {-1, 0, 0}, {2, 0, 0}, free_lower, free_upper},
        {"angular X wrapped bound by bound",
         8,
         3,
         -4,
         4,
         {0, 0, 0},
         {0, 0, 0},
         {-wrapped, 1, 1},
         {wrapped, -1, -1}},
        {"angular X within a half turn",
         8,
         3,
         -pi / 2,
         pi / 2,
         {0, 0, 0},
         {0, 0, 0},
         {-pi / 2, 1, 1},
         {pi / 2, -1, -1}},
        {"unflagged values are ignored",
         0,
         4,
         -0.5f,
         0.5f,
         {0, 0, 0},
         {0, 0, 0},
         free_lower,
         free_upper},
        {"angular Z", 32, 5, -0.25f, 0.75f, {0, 0, 0}, {0, 0, 0}, {1, 1, -0.25f}, {-1, -1, 0.75f}},
    };
    auto* anchor = Node({0, 0, 0});
    AddBody(anchor, RigidBodyType::Static);
    for (const D6LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto* moving = Node({0, -3, 0});
        AddBody(moving, RigidBodyType::Dynamic);
        auto* joint = AddJoint<qx::core::D6Joint>(anchor, moving, {0, -3, 0});
        joint->limit_flags = c.flags;
        if (c.axis >= 0) joint->limits[c.axis] = {c.min, c.max};
        Commit();

        ASSERT_NE(joint->handle, nullptr);
        btTypedConstraint* constraint = joint->handle->constraint.get();
        ASSERT_NE(constraint, nullptr);
        ASSERT_EQ(constraint->getConstraintType(), D6_CONSTRAINT_TYPE);
        auto* d6 = static_cast<btGeneric6DofConstraint*>(constraint);
        btVector3 lower, upper;
        d6->getLinearLowerLimit(lower);
        d6->getLinearUpperLimit(upper);
        ExpectVector(lower, c.linear_lower, 0, "linear lower");
        ExpectVector(upper, c.linear_upper, 0, "linear upper");
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(d6->getRotationalLimitMotor(i)->m_loLimit, c.angular_lower[i], 1e-5f)
                << "angular " << i;
            EXPECT_NEAR(d6->getRotationalLimitMotor(i)->m_hiLimit, c.angular_upper[i], 1e-5f)
                << "angular " << i;
        }
        // Frames carry the pivots and no rotation.
        EXPECT_EQ(d6->getFrameOffsetA(),
                  btTransform(btMatrix3x3::getIdentity(), btVector3(0, -3, 0)));
        EXPECT_EQ(d6->getFrameOffsetB(), btTransform::getIdentity());
    }
}

// One body and a bodiless node: the body is moved, keeping its rotation, so
// that its pivot lies where the bodiless node puts its own, and the
// constraint fixes that point of the world.
struct OneBodyCase {
    const char* name;
    bool body_on_own_node;
    bool d6;
    Vector3 own_position, own_rotation, pivot_a;
    Vector3 other_position, other_rotation, pivot_b;
    btVector3 body_origin;  // where the Bullet body goes
    btVector3 anchor;       // the fixed world point
};

class JointOneBody : public JointScene {};

TEST_P(JointOneBody, BodyIsMovedOntoTheAnchorAndTiedToTheWorld) {
    const Vector3 quarter_z{0, 0, pi / 2};
    const OneBodyCase cases[] = {
        {"own body, node unturned",
         true,
         false,
         {0, 0, 0},
         {},
         {},
         {5, 0, 0},
         {},
         {},
         {5, 0, 0},
         {5, 0, 0}},
        {"own body, node turned about Z",
         true,
         false,
         {0, 0, 0},
         quarter_z,
         {},
         {5, 0, 0},
         {},
         {},
         {5, 0, 0},
         {5, 0, 0}},
        // The pivot turns with its node: (1, 0, 0) lies at (0, 1, 0) before
        // the move, the anchor at (5, 2, 0).
        {"own body turned, with a pivot",
         true,
         true,
         {0, 0, 0},
         quarter_z,
         {1, 0, 0},
         {5, 0, 0},
         {},
         {0, 2, 0},
         {5, 1, 0},
         {5, 2, 0}},
        {"connected body, bodiless node turned",
         false,
         false,
         {0, 3, 0},
         quarter_z,
         {1, 0, 0},
         {2, 0, 0},
         {},
         {},
         {0, 4, 0},
         {0, 4, 0}},
        {"connected body with a pivot",
         false,
         true,
         {1, 1, 1},
         {},
         {0, 1, 0},
         {4, 0, 0},
         {},
         {0, 0, 2},
         {1, 2, -1},
         {1, 2, 1}},
    };
    for (const OneBodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto* own = Node(c.own_position, c.own_rotation);
        auto* other = Node(c.other_position, c.other_rotation);
        qx::core::RigidBody* body =
            AddBody(c.body_on_own_node ? own : other, RigidBodyType::Dynamic);
        const qx::Matrix4 node_before = WorldOf(c.body_on_own_node ? own : other);
        qx::core::Joint* joint =
            c.d6 ? static_cast<qx::core::Joint*>(
                       AddJoint<qx::core::D6Joint>(own, other, c.pivot_a, c.pivot_b))
                 : AddJoint<qx::core::SphericalJoint>(own, other, c.pivot_a, c.pivot_b);
        Commit();

        btRigidBody& rigid = BulletBody(body);
        ExpectVector(rigid.getWorldTransform().getOrigin(), c.body_origin, 1e-5f, "body origin");
        const btTransform node_pose = qx::bullet::ToTransform(node_before);
        for (int row = 0; row < 3; ++row)
            ExpectVector(rigid.getWorldTransform().getBasis()[row], node_pose.getBasis()[row],
                         1e-6f, "rotation kept");
        // Neither the node nor anything queued for it moved.
        const Vector3 node_now = PositionOf(body->node), node_then = node_before.GetTranslation();
        EXPECT_EQ(node_now.x, node_then.x);
        EXPECT_EQ(node_now.y, node_then.y);
        EXPECT_EQ(node_now.z, node_then.z);
        EXPECT_TRUE(transforms->pending.empty());

        ASSERT_NE(joint->handle, nullptr);
        btTypedConstraint* constraint = joint->handle->constraint.get();
        ASSERT_NE(constraint, nullptr);
        const Vector3 pivot = c.body_on_own_node ? c.pivot_a : c.pivot_b;
        if (c.d6) {
            auto* d6 = static_cast<btGeneric6DofConstraint*>(constraint);
            EXPECT_EQ(&d6->getRigidBodyB(), &rigid);
            EXPECT_EQ(d6->getFrameOffsetB().getOrigin(), qx::bullet::ToBtVector3(pivot));
            ExpectVector(d6->getFrameOffsetA().getOrigin(), c.anchor, 1e-5f, "world frame");
        } else {
            auto* p2p = static_cast<btPoint2PointConstraint*>(constraint);
            EXPECT_EQ(&p2p->getRigidBodyA(), &rigid);
            EXPECT_EQ(p2p->getPivotInA(), qx::bullet::ToBtVector3(pivot));
            ExpectVector(p2p->getPivotInB(), c.anchor, 1e-5f, "world point");
        }
        // Only this case's joint is in the world: the next case starts clean.
        system->RemoveComponent(joint);
        Commit();
        EXPECT_EQ(world().getNumConstraints(), 0);
    }
}

TEST_P(JointBuild, JointsWithoutTwoDistinctEndsGetNoConstraint) {
    auto* with_body = Node({0, 0, 0});
    AddBody(with_body, RigidBodyType::Dynamic);
    auto* bare = Node({3, 0, 0});
    auto* also_bare = Node({6, 0, 0});
    auto* self = AddJoint<qx::core::SphericalJoint>(with_body, with_body);
    auto* unconnected = AddJoint<qx::core::D6Joint>(with_body, nullptr);
    auto* bodiless = AddJoint<qx::core::SphericalJoint>(bare, also_bare);
    Commit();

    EXPECT_EQ(world().getNumConstraints(), 0);
    for (qx::core::Joint* joint :
         {static_cast<qx::core::Joint*>(self), static_cast<qx::core::Joint*>(unconnected),
          static_cast<qx::core::Joint*>(bodiless)}) {
        ASSERT_NE(joint->handle, nullptr);
        EXPECT_EQ(joint->handle->constraint.get(), nullptr);
    }
    for (qx::core::Joint* joint :
         {static_cast<qx::core::Joint*>(self), static_cast<qx::core::Joint*>(bodiless)})
        system->RemoveComponent(joint);
    Commit();
    EXPECT_EQ(self->handle, nullptr);
    EXPECT_EQ(bodiless->handle, nullptr);
    EXPECT_EQ(world().getNumConstraints(), 0);
    self->connected = nullptr;  // the node holds the joint, which held the node
}

TEST_P(JointBuild, RemovedJointLeavesTheWorldAndItsHandleGoes) {
    auto* own = Node({0, 0, 0});
    auto* other = Node({2, 0, 0});
    AddBody(own, RigidBodyType::Dynamic);
    AddBody(other, RigidBodyType::Static);
    auto* joint = AddJoint<qx::core::D6Joint>(own, other);
    Commit();
    ASSERT_EQ(world().getNumConstraints(), 1);

    system->RemoveComponent(joint);
    EXPECT_EQ(world().getNumConstraints(), 1) << "nothing changes before the commit";
    Commit();
    EXPECT_EQ(world().getNumConstraints(), 0);
    EXPECT_EQ(joint->handle, nullptr);
}

// Removed and added again before the commit: the joint is built anew, and
// its old constraint must not stay in the world.
TEST_P(JointBuild, ReaddedJointReplacesItsConstraint) {
    auto* own = Node({0, 0, 0});
    auto* other = Node({2, 0, 0});
    AddBody(own, RigidBodyType::Dynamic);
    AddBody(other, RigidBodyType::Static);
    auto* joint = AddJoint<qx::core::SphericalJoint>(own, other, {1, 0, 0}, {-1, 0, 0});
    Commit();
    qx::bullet::JointHandle* handle = joint->handle;

    system->RemoveComponent(joint);
    joint->pivot_a = {0.5f, 0, 0};
    system->AddComponent(joint);
    Commit();

    btTypedConstraint* constraint = OnlyConstraint();
    ASSERT_NE(constraint, nullptr);
    EXPECT_EQ(joint->handle, handle);
    EXPECT_EQ(handle->constraint.get(), constraint);
    EXPECT_EQ(static_cast<btPoint2PointConstraint*>(constraint)->getPivotInA(),
              btVector3(0.5f, 0, 0));
    for (int i = 0; i < 5; ++i) Frame();
}

// A body that goes while its joint stays takes the constraint with it; the
// joint keeps an empty handle and the world steps on.
TEST_P(JointBuild, RemovingABodyTakesItsConstraintOutFirst) {
    auto* own = Node({0, 0, 0});
    auto* other = Node({2, 0, 0});
    AddBody(own, RigidBodyType::Dynamic);
    qx::core::RigidBody* doomed = AddBody(other, RigidBodyType::Dynamic);
    auto* joint = AddJoint<qx::core::SphericalJoint>(own, other, {1, 0, 0}, {-1, 0, 0});
    Commit();
    Frame();

    system->RemoveComponent(doomed);
    Commit();
    EXPECT_EQ(world().getNumConstraints(), 0);
    ASSERT_NE(joint->handle, nullptr);
    EXPECT_EQ(joint->handle->constraint.get(), nullptr);
    for (int i = 0; i < 5; ++i) Frame();

    system->RemoveComponent(joint);
    Commit();
    EXPECT_EQ(joint->handle, nullptr);
}

// ---------------------------------------------------------------------------

// A bob on a rod of length 3 from a fixed point, let go sideways: it swings
// through the bottom while its distance from the point stays the rod's. The
// bob is a ball of radius 1: the solver holds a pivot far outside a much
// smaller ball (of tiny inertia) only loosely.
enum class PendulumLayout {
    two_bodies,
    bob_holds_the_joint_to_a_bare_point,
    bare_point_holds_the_joint
};

class JointPendulum : public JointScene {};

TEST_P(JointPendulum, KeepsItsLengthOverManyFrames) {
    const PendulumLayout layouts[] = {PendulumLayout::two_bodies,
                                      PendulumLayout::bob_holds_the_joint_to_a_bare_point,
                                      PendulumLayout::bare_point_holds_the_joint};
    const Vector3 point{0, 10, 0};
    for (PendulumLayout layout : layouts) {
        SCOPED_TRACE(static_cast<int>(layout));
        auto* pivot = Node(point);
        auto* bob = Node({3, 10, 0});
        AddBody(bob, RigidBodyType::Dynamic, 1.0f);
        if (layout == PendulumLayout::two_bodies) AddBody(pivot, RigidBodyType::Static);
        qx::core::Joint* joint =
            layout == PendulumLayout::bare_point_holds_the_joint
                ? AddJoint<qx::core::SphericalJoint>(pivot, bob, {}, {-3, 0, 0})
                : AddJoint<qx::core::SphericalJoint>(bob, pivot, {-3, 0, 0}, {});
        Commit();

        float lowest = point.y;
        float worst = 0;
        for (int frame = 0; frame < 360; ++frame) {
            Frame();
            const Vector3 at = PositionOf(bob);
            lowest = std::min(lowest, at.y);
            worst = std::max(worst, std::abs(Distance(at, point) - 3.0f));
        }
        EXPECT_LT(worst, 0.03f) << "the rod stretched or shrank";
        EXPECT_LT(lowest, point.y - 2.9f) << "the bob did not swing through the bottom";
        system->RemoveComponent(joint);
        system->RemoveComponent(bob->GetComponent<qx::core::RigidBody>());
        if (auto* fixed = pivot->GetComponent<qx::core::RigidBody>())
            system->RemoveComponent(fixed);
        Commit();
    }
}

// A body hung below a static anchor by a D6 joint whose limits it is driven
// against: it reaches them and goes no further, and the locked axes hold
// against gravity.
struct D6MotionCase {
    const char* name;
    u8 flags;
    int axis;
    f32 min, max;
    Vector3 linear_velocity, angular_velocity;
    float reached;  // the offset or angle it must get to (the bound it is driven at)
};

class JointD6Motion : public JointScene {};

TEST_P(JointD6Motion, BodyStaysWithinTheLimits) {
    const D6MotionCase cases[] = {
        {"linear X, driven to the upper bound", 1, 0, -1, 2, {3, 0, 0}, {}, 2},
        {"linear X, driven to the lower bound", 1, 0, -1, 2, {-3, 0, 0}, {}, -1},
        {"angular Z, spun to the upper bound", 32, 5, -0.5f, 0.5f, {}, {0, 0, 4}, 0.5f},
        {"angular Z, spun to the lower bound", 32, 5, -0.5f, 0.5f, {}, {0, 0, -4}, -0.5f},
    };
    auto* anchor = Node({0, 10, 0});
    AddBody(anchor, RigidBodyType::Static);
    for (const D6MotionCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto* moving = Node({0, 7, 0});
        qx::core::RigidBody* body = AddBody(moving, RigidBodyType::Dynamic);
        auto* joint = AddJoint<qx::core::D6Joint>(anchor, moving, {0, -3, 0});
        joint->limit_flags = c.flags;
        joint->limits[c.axis] = {c.min, c.max};
        Commit();
        system->SetLinearVelocity(body, c.linear_velocity);
        system->SetAngularVelocity(body, c.angular_velocity);

        // A limit acts from the step after the body crosses it, so the body may
        // pass it by one frame's travel before it is pushed back.
        const float speed =
            c.axis == 0 ? std::abs(c.linear_velocity.x) : std::abs(c.angular_velocity.z);
        const float tolerance = speed / 60.0f + 0.005f;
        float extreme = 0;
        for (int frame = 0; frame < 120; ++frame) {
            Frame();
            const qx::Matrix4 world_matrix = WorldOf(moving);
            const Vector3 at = world_matrix.GetTranslation();
            const Vector3 offset{at.x, at.y - 7.0f, at.z};
            const float angle = std::atan2(world_matrix.m10, world_matrix.m00);
            const float value = c.axis == 0 ? offset.x : angle;
            ASSERT_GE(value, c.min - tolerance) << "frame " << frame;
            ASSERT_LE(value, c.max + tolerance) << "frame " << frame;
            // The locked linear axes hold, against gravity along Y too (which
            // may pull for one step: g / 60^2 is under 0.003).
            if (c.axis != 0) {
                ASSERT_NEAR(offset.x, 0, 5e-3f) << "frame " << frame;
            }
            ASSERT_NEAR(offset.y, 0, 5e-3f) << "frame " << frame;
            ASSERT_NEAR(offset.z, 0, 5e-3f) << "frame " << frame;
            if (std::abs(value) > std::abs(extreme)) extreme = value;
        }
        EXPECT_NEAR(extreme, c.reached, tolerance)
            << "the body did not reach the bound it was driven at";
        system->RemoveComponent(joint);
        system->RemoveComponent(body);
        Commit();
    }
}

QX_PHYSICS_SCENE_WITH_WORKERS(JointBuild);
QX_PHYSICS_SCENE_WITH_WORKERS(JointD6Limits);
QX_PHYSICS_SCENE_WITH_WORKERS(JointOneBody);
QX_PHYSICS_SCENE_WITH_WORKERS(JointPendulum);
QX_PHYSICS_SCENE_WITH_WORKERS(JointD6Motion);

}  // namespace
}  // namespace physics_test
