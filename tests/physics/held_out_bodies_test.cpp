// Bodies kept out of the world while their pose or bounds are not finite:
// they take part again, with their collision layer, once their values are
// finite; a kinematic body in the world keeps its last finite pose instead.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "physics/support/world_test_support.h"

namespace world_test {
namespace {

using qx::host::SceneNode;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

class HeldOutBodies : public ::testing::TestWithParam<u32> {
protected:
    static qx::Matrix4& WorldMatrix(World& host, const SceneNode* node) {
        return host.transforms.worlds[node->GetTransform()->index];
    }
    // The node whose body a ray cast straight down at (x, z) hits first.
    static const qx::core::Node* FoundBelow(World& host, float x, float z) {
        qx::core::PhysicTrace trace;
        if (!host.physics().Raycast({x, 20, z}, {0, -1, 0}, trace, 0xFF, 40.0f)) return nullptr;
        return trace.node;
    }
    static std::vector<CapturedLog::Line> Warnings(const World& host) {
        std::vector<CapturedLog::Line> lines;
        for (const CapturedLog::Line& line : host.Lines()) {
            if (line.level == "warn") lines.push_back(line);
        }
        return lines;
    }
    static CapturedLog::Line PoseRefused(const std::string& name, u32 uid) {
        return {"warn", "Bullet: World transform of node '" + name +
                            "' (uid: " + std::to_string(uid) +
                            ") is not finite; its rigid body waits for a finite one"};
    }
};

TEST_P(HeldOutBodies, ABodyMadeAtAPoseThatIsNotFiniteJoinsTheWorldOnceItsNodeIsFinite) {
    const struct {
        const char* name;
        RigidBodyType type;
        float rest_height;  // of its centre, once finite at height 0.5
    } cases[] = {
        {"static box", RigidBodyType::Static, 0.5f},
        {"kinematic box", RigidBodyType::Kinematic, 0.5f},
        {"dynamic box dropped from 3", RigidBodyType::Dynamic, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World host(GetParam());
        SceneNode* ground = host.Ground();
        SceneNode* node = host.Node("late", {nan, 0.5f, 3});
        qx::core::RigidBody* body = host.Body(node, c.type);
        host.Box(node);
        host.Frames(5);
        EXPECT_FALSE(World::BulletBody(body).isInWorld());
        EXPECT_EQ(FoundBelow(host, 0, 3), ground);

        WorldMatrix(host, node) =
            qx::Matrix4::TranslationMatrix({0, c.type == RigidBodyType::Dynamic ? 3.0f : 0.5f, 3});
        host.Frames(90);
        EXPECT_TRUE(World::BulletBody(body).isInWorld());
        EXPECT_EQ(FoundBelow(host, 0, 3), node);
        EXPECT_NEAR(host.Position(node).y, c.rest_height, 0.02f);
        EXPECT_EQ(Warnings(host), std::vector<CapturedLog::Line>{PoseRefused("late", 2)});

        // Once it has gone, nothing of it is left to rejoin.
        host.physics().RemoveComponent(body);
        host.Frame();
        EXPECT_EQ(FoundBelow(host, 0, 3), ground);
    }
}

TEST_P(HeldOutBodies, ABodyRemovedWhileKeptOutIsFreedWithoutEverJoining) {
    World host(GetParam());
    SceneNode* ground = host.Ground();
    SceneNode* node = host.Node("never", {0, inf, 3});
    qx::core::RigidBody* body = host.Body(node, RigidBodyType::Static);
    host.Box(node);
    host.Frames(2);
    host.physics().RemoveComponent(body);
    host.Frame();
    WorldMatrix(host, node) = qx::Matrix4::TranslationMatrix({0, 0.5f, 3});
    host.Frames(2);
    EXPECT_EQ(body->handle, nullptr);
    EXPECT_EQ(FoundBelow(host, 0, 3), ground);
}

TEST_P(HeldOutBodies, AKinematicBodyKeepsItsLastFinitePoseWhileItsNodeIsNotFinite) {
    World host(GetParam());
    host.Ground();
    SceneNode* node = host.Node("carrier", {0, 0.5f, 3});
    host.Body(node, RigidBodyType::Kinematic);
    host.Box(node);
    host.Frames(3);

    qx::Matrix4 broken = qx::Matrix4::TranslationMatrix({0, 0.5f, 3});
    broken.m03 = nan;
    WorldMatrix(host, node) = broken;
    host.Frames(10);
    EXPECT_EQ(FoundBelow(host, 0, 3), node);

    WorldMatrix(host, node) = qx::Matrix4::TranslationMatrix({4, 0.5f, 3});
    host.Frames(2);
    EXPECT_EQ(FoundBelow(host, 4, 3), node);
    EXPECT_NE(FoundBelow(host, 0, 3), node);
    EXPECT_EQ(Warnings(host), std::vector<CapturedLog::Line>{PoseRefused("carrier", 2)});
}

TEST_P(HeldOutBodies, ABodyKeptOutTakesItsCollisionLayerIntoTheWorld) {
    for (bool layer_changed_while_out : {false, true}) {
        SCOPED_TRACE(layer_changed_while_out ? "layer changed while out"
                                             : "layer given at creation");
        World host(GetParam());
        host.Ground();
        SceneNode* node = host.Node("layered", {nan, 0.5f, 3});
        qx::core::RigidBody* body = host.Body(node, RigidBodyType::Static, 3);
        host.Box(node);
        host.Frame();
        EXPECT_EQ(host.physics().GetCollisionLayer(body), 3);
        if (layer_changed_while_out) host.physics().SetCollisionLayer(body, 5);
        const u32 layer = layer_changed_while_out ? 5 : 3;

        WorldMatrix(host, node) = qx::Matrix4::TranslationMatrix({0, 0.5f, 3});
        host.Frame();
        const btBroadphaseProxy* proxy = World::BulletBody(body).getBroadphaseHandle();
        ASSERT_NE(proxy, nullptr);
        EXPECT_EQ(proxy->m_collisionFilterGroup, 1 << layer);
        EXPECT_EQ(proxy->m_collisionFilterMask, host.physics().layer_masks[layer]);
        EXPECT_EQ(host.physics().GetCollisionLayer(body), layer);
    }
}

// A collision of infinite mass gives the body no finite centre of mass; a
// rebuild with a sane collision brings it in, where its node is.
TEST_P(HeldOutBodies, ABodyKeptOutForItsBoundsJoinsOnceItsShapeIsRebuiltFinite) {
    World host(GetParam());
    host.Ground();
    SceneNode* node = host.Node("heavy", {0, 3, 3});
    qx::core::RigidBody* body = host.Body(node);
    qx::core::BoxCollision* infinite = host.Box(node, {1, 1, 1}, inf);
    host.Frames(3);
    EXPECT_FALSE(World::BulletBody(body).isInWorld());
    EXPECT_EQ(Warnings(host),
              (std::vector<CapturedLog::Line>{
                  {"warn",
                   "Bullet: Rigid body on node 'heavy' (uid: 2) is kept out of the world: its "
                   "bounds are not finite"}}));

    host.physics().RemoveComponent(infinite);
    node->Detach(infinite);
    host.Box(node);
    host.Frames(90);
    EXPECT_TRUE(World::BulletBody(body).isInWorld());
    EXPECT_NEAR(host.Position(node).x, 0.0f, 0.02f);
    EXPECT_NEAR(host.Position(node).y, 0.5f, 0.02f);
    EXPECT_EQ(Warnings(host).size(), 1u);
}

// A joint is tied only while neither of its bodies is kept out: it waits for
// a body that has not joined yet, and a body that leaves takes the joint's
// constraint out of the world with it.
TEST_P(HeldOutBodies, AJointIsTiedOnlyWhileBothItsBodiesAreInTheWorld) {
    World host(GetParam());
    host.Ground();
    SceneNode* swinger = host.Node("swinger", {0, 3, 3});
    host.Body(swinger);
    host.Box(swinger);
    SceneNode* anchor = host.Node("anchor", {nan, 4, 3});
    qx::core::RigidBody* anchor_body = host.Body(anchor, RigidBodyType::Static);
    qx::core::BoxCollision* anchor_box = host.Box(anchor);
    auto* joint = new qx::core::SphericalJoint();
    joint->pivot_a = {0, 1, 0};
    joint->connected = anchor;
    host.Attach(swinger, joint);
    host.Frames(3);
    EXPECT_EQ(host.bullet().getNumConstraints(), 0);

    WorldMatrix(host, anchor) = qx::Matrix4::TranslationMatrix({0, 4, 3});
    host.Frame();
    ASSERT_EQ(host.bullet().getNumConstraints(), 1);
    EXPECT_EQ(&host.bullet().getConstraint(0)->getRigidBodyB(), &World::BulletBody(anchor_body));

    // The anchor's only collision gives way to one of infinite mass.
    host.physics().RemoveComponent(anchor_box);
    anchor->Detach(anchor_box);
    qx::core::BoxCollision* infinite = host.Box(anchor, {1, 1, 1}, inf);
    host.Frames(3);
    EXPECT_FALSE(World::BulletBody(anchor_body).isInWorld());
    EXPECT_EQ(host.bullet().getNumConstraints(), 0);

    host.physics().RemoveComponent(infinite);
    anchor->Detach(infinite);
    host.Box(anchor);
    host.Frames(3);
    EXPECT_TRUE(World::BulletBody(anchor_body).isInWorld());
    EXPECT_EQ(host.bullet().getNumConstraints(), 1);
    EXPECT_EQ(Warnings(host).size(), 3u);  // the pose, the joint waiting, the bounds
}

QX_WORLD_TEST_WITH_WORKERS(HeldOutBodies);

}  // namespace
}  // namespace world_test
