// The motion state between Bullet and the host's transforms, and the math
// conversions it is built on.
#include <gtest/gtest.h>

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "physics/support/world_test_support.h"
#include "plugins/physics/bullet_math.h"
#include "plugins/physics/motion_state.h"

namespace world_test {
namespace {

using qx::Matrix4;
using qx::bullet::PhysicSystemMotionState;
using qx::bullet::ToMatrix4;
using qx::bullet::ToTransform;

// Compares the nine basis entries and three origin entries and ignores the fourth component of
// each vector. A failure prints two digits for a basis entry (12 is row 1, column 2) and one digit
// for an origin entry. With a tolerance of 0 the values must be equal.
void ExpectSameTransform(const btTransform& actual, const btTransform& expected,
                         float tolerance = 1e-5f) {
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            EXPECT_NEAR(actual.getBasis()[row][column], expected.getBasis()[row][column], tolerance)
                << row << column;
        EXPECT_NEAR(actual.getOrigin()[row], expected.getOrigin()[row], tolerance) << row;
    }
}

// The axis need not have unit length, since btQuaternion divides by it, but it must not be zero.
btTransform Pose(const btVector3& axis, float angle, const btVector3& origin) {
    return btTransform(btQuaternion(axis, angle), origin);
}

TEST(BulletMath, MatrixRowsAreBasisRowsWithTheOriginInTheFourthColumn) {
    btTransform transform;
    // Twelve different values, not a real rotation, so that a transposed matrix or a misplaced
    // origin cannot pass. They are small integers, which a float holds exactly, hence the exact
    // comparisons.
    transform.getBasis().setValue(1, 2, 3, 4, 5, 6, 7, 8, 9);
    transform.setOrigin(btVector3(10, 11, 12));
    const Matrix4 m = ToMatrix4(transform);
    const float rows[3][4] = {
        {m.m00, m.m01, m.m02, m.m03}, {m.m10, m.m11, m.m12, m.m13}, {m.m20, m.m21, m.m22, m.m23}};
    const float expected[3][4] = {{1, 2, 3, 10}, {4, 5, 6, 11}, {7, 8, 9, 12}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(rows[r][c], expected[r][c]) << r << c;

    // And back, with every fourth component 0 (as Bullet's own math expects).
    const btTransform back = ToTransform(m);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(back.getBasis()[r], transform.getBasis()[r]);
        EXPECT_EQ(back.getBasis()[r].w(), 0.0f);
    }
    EXPECT_EQ(back.getOrigin(), btVector3(10, 11, 12));
    EXPECT_EQ(back.getOrigin().w(), 0.0f);

    const btVector3 v = qx::bullet::ToBtVector3({1, -2, 3});
    EXPECT_EQ(v, btVector3(1, -2, 3));
    EXPECT_EQ(v.w(), 0.0f);
    const Vector3 w = qx::bullet::ToVector3(btVector3(4, 5, -6));
    EXPECT_EQ(w.x, 4.0f);
    EXPECT_EQ(w.y, 5.0f);
    EXPECT_EQ(w.z, -6.0f);
}

// A node whose transform may belong to a transform system or to none.
class MotionState : public ::testing::Test {
protected:
    // Declared before the node, so it is destroyed after it.
    qx::host::SceneTransformSystem transforms;
    qx::shared_ptr<qx::host::SceneNode> node = new qx::host::SceneNode(1, "node");
    // Stays null until a test calls Place; one test relies on the node having no transform.
    qx::host::SceneTransform* transform = nullptr;

    // Only with in_system is the transform handed to the system, and only then may a test use its
    // index into worlds.
    void Place(const Vector3& position, const Vector3& rotation, bool in_system) {
        transform = new qx::host::SceneTransform(position, rotation);
        node->AttachTransform(transform);
        if (in_system) transforms.AddComponent(transform);
    }
};

TEST_F(MotionState, BodyPoseIsTheNodePoseTimesTheInverseOffset) {
    Place({1, 2, 3}, {0, 0.5f, 0}, true);
    // The system's world matrix counts, not the local one.
    const btTransform node_pose = Pose(btVector3(0, 0, 1), 0.7f, btVector3(-4, 5, 6));
    // Overwrites the pose that Place gave: x is now -4 instead of 1, so reading the local pose
    // would fail the check.
    transforms.worlds[transform->index] = ToMatrix4(node_pose);
    PhysicSystemMotionState state(node.get());
    state.offset = Pose(btVector3(1, 0, 0), 0.3f, btVector3(0, -2, 0));

    btTransform body;
    state.getWorldTransform(body);
    // The offset leads from body to node (node = body x offset), so the body is the node's pose
    // times the offset's inverse.
    ExpectSameTransform(body, node_pose * state.offset.inverse());

    // What goes out comes back: the node pose is queued as body x offset.
    state.setWorldTransform(body);
    // An assertion that ends the test, because the next lines index the first entry.
    ASSERT_EQ(transforms.pending.size(), 1u);
    EXPECT_EQ(transforms.pending[0].transform, transform);
    ExpectSameTransform(ToTransform(transforms.pending[0].world), node_pose);
}

TEST_F(MotionState, TransformWithoutASystemGivesItsLocalPoseAndReceivesNothing) {
    Place({1, 2, 3}, {}, false);
    PhysicSystemMotionState state(node.get());
    // Starts at the origin, so a call that wrote nothing would be caught: the expected origin is
    // (1, 2, 3).
    btTransform body = btTransform::getIdentity();
    state.getWorldTransform(body);
    ExpectSameTransform(body, btTransform(btMatrix3x3::getIdentity(), btVector3(1, 2, 3)));
    state.setWorldTransform(Pose(btVector3(0, 1, 0), 1.0f, btVector3(7, 8, 9)));
    EXPECT_TRUE(transforms.pending.empty());
}

TEST_F(MotionState, WithoutNodeOrTransformTheCallersPoseStaysAsItWas) {
    // Neither identity nor zero, so a motion state that wrote a default pose would be noticed.
    const btTransform untouched = Pose(btVector3(0, 1, 0), 0.4f, btVector3(3, 3, 3));
    for (qx::core::Node* target :
         {static_cast<qx::core::Node*>(nullptr), static_cast<qx::core::Node*>(node.get())}) {
        PhysicSystemMotionState state(target);  // the node has no transform
        btTransform body = untouched;
        state.getWorldTransform(body);
        ExpectSameTransform(body, untouched, 0.0f);
        // Has nowhere to send the pose in either case and must simply return.
        state.setWorldTransform(btTransform::getIdentity());
    }
    EXPECT_TRUE(transforms.pending.empty());
}

TEST_F(MotionState, RebaseMovesTheBodySoThatItsNodeStaysPut) {
    Place({}, {}, true);
    PhysicSystemMotionState state(node.get());
    state.offset = Pose(btVector3(0, 0, 1), 0.5f, btVector3(1, 0, 0));
    // Bullet's constructor reads the initial pose from the motion state; the next line replaces it
    // with one unrelated to the node. The state is declared first, so it outlives the body that
    // points to it.
    btRigidBody body(1, &state, nullptr, btVector3(1, 1, 1));
    body.setWorldTransform(Pose(btVector3(1, 1, 0).normalized(), 1.2f, btVector3(2, -3, 4)));
    // Taken before Rebase, which changes both factors of this product.
    const btTransform node_pose = body.getWorldTransform() * state.offset;

    const btTransform new_offset = Pose(btVector3(0, 1, 0), -0.8f, btVector3(0, 2, 5));
    state.Rebase(body, new_offset);

    ExpectSameTransform(state.offset, new_offset, 0.0f);
    ExpectSameTransform(body.getWorldTransform() * new_offset, node_pose);
    // Bullet derives the pose it hands to motion states from the interpolation transform, so a
    // stale one would send the node to a wrong place.
    ExpectSameTransform(body.getInterpolationWorldTransform(), body.getWorldTransform(), 0.0f);
}

class WorldMotionState : public ::testing::TestWithParam<u32> {};

// A body whose shape sits off its node's origin: the centre of mass moves,
// the node does not (with no gravity nothing else moves it either).
TEST_P(WorldMotionState, NodeOfABodyWithAnOffCentreShapeStaysWhereItIs) {
    World host(GetParam());
    host.bullet().setGravity(btVector3(0, 0, 0));
    qx::host::SceneNode* node = host.Node("offset", {1, 0, 0});
    qx::core::RigidBody* body = host.Body(node);
    host.Sphere(node, 0.5f, {0, 2, 0});
    // The first frame's commit builds the body, after that frame's update has run; the second
    // frame steps it and applies what it queued.
    host.Frames(2);

    EXPECT_NEAR(host.Position(node).x, 1.0f, 1e-5f);
    EXPECT_NEAR(host.Position(node).y, 0.0f, 1e-5f);
    // The body sits at the sphere's centre, where its shape is.
    const btVector3 centre = World::BulletBody(body).getWorldTransform().getOrigin();
    // The node at (1, 0, 0) plus the sphere's offset (0, 2, 0) gives (1, 2, 0).
    EXPECT_NEAR(centre.x(), 1.0f, 1e-5f);
    EXPECT_NEAR(centre.y(), 2.0f, 1e-5f);
}

// Supplies the values that GetParam() returns, 0 and 4; without an instantiation the case would
// not run.
QX_WORLD_TEST_WITH_WORKERS(WorldMotionState);

}  // namespace
}  // namespace world_test
