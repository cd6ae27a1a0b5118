// Collision layers on real worlds: a change of the layer masks reaches every
// body at the next commit, and the pairs follow at the next step.
#include <gtest/gtest.h>

#include "physics/support/world_test_support.h"

namespace world_test {
namespace {

// Changes the two lowest layer masks on a running World, then checks which bodies still pair up or
// hold each other. A test lets the bodies settle first, changes the masks through ChangeMasks, and
// runs frames before looking again. One frame brings the new masks to Bullet's proxies, and the
// pair list shows the effect one frame later.
class CommitLayers : public ::testing::TestWithParam<u32> {};

// The index must be read afresh for a count, because current_pairs flips between the two lists at
// a commit.
size_t FrontPairs(const World& host) {
    return host.physics().collision_pairs[host.physics().current_pairs].size();
}

void ChangeMasks(World& host, qx::u8 mask0, qx::u8 mask1) {
    host.physics().layer_masks[0] = mask0;
    host.physics().layer_masks[1] = mask1;
    host.physics().OnCollisionLayerMasksChanged();
}

TEST_P(CommitLayers, OverlappingBodiesOnTwoLayersCollideOnceBothMasksAllowIt) {
    struct Case {
        const char* name;
        qx::u8 mask0;
        qx::u8 mask1;
        size_t pairs;
    };
    // Pairing needs both directions. With masks 3 and 2, a (group 1) accepts b (group 2), but b's
    // mask 2 & 1 is 0, so no pair forms.
    const Case cases[] = {
        {"default masks: each layer alone", 1, 2, 0},
        {"both see both", 3, 3, 1},
        {"layer 0 sees layer 1, not the other way", 3, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World host(GetParam());
        host.bullet().setGravity(btVector3(0, 0, 0));
        qx::host::SceneNode* a = host.Node("a");
        host.Body(a, RigidBodyType::Dynamic, 0);
        host.Box(a);
        // Centres 0.5 apart make the boxes overlap from the start, so the masks alone decide the
        // outcome.
        qx::host::SceneNode* b = host.Node("b", {0.5f, 0, 0});
        host.Body(b, RigidBodyType::Dynamic, 1);
        host.Box(b);
        host.Frames(3);
        ASSERT_EQ(FrontPairs(host), 0u);

        ChangeMasks(host, c.mask0, c.mask1);
        host.Frame();  // the commit re-applies the masks
        EXPECT_EQ(host.physics().layer_masks_dirty, 0);
        host.Frame();  // the next step finds the pair
        EXPECT_EQ(FrontPairs(host), c.pairs);
    }
}

TEST_P(CommitLayers, BoxRestingOnTheGroundFallsThroughOnceItsLayerNoLongerSeesItself) {
    World host(GetParam());
    host.Ground();
    qx::host::SceneNode* box = host.Node("box", {0, 0.5f, 0});
    host.Body(box);
    host.Box(box);
    host.Frames(30);
    ASSERT_NEAR(host.Position(box).y, 0.5f, 0.02f);
    ASSERT_EQ(FrontPairs(host), 1u);

    // Mask 0 makes layer 0 refuse its own group 1, so the ground stops carrying the box.
    ChangeMasks(host, 0, 2);
    host.Frames(60);
    EXPECT_LT(host.Position(box).y, -1.0f);
    EXPECT_EQ(FrontPairs(host), 0u);
}

TEST_P(CommitLayers, LayerIsReadBackFromTheLowestOfTheGroupsEightLowBits) {
    struct Case {
        int group;
        int new_group;
    };
    // Layer 1 (bits 1 and 2 set), layer 0 (no low bit set).
    const Case cases[] = {{6, 2}, {256, 1}};
    // Group 6 is 2 + 4; its lowest bit is 2, hence layer 1 and mask 0x22. Group 256 has none of
    // the eight low bits and falls back to layer 0, group 1 and mask 0x11.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        World host(GetParam());
        qx::host::SceneNode* node = host.Node("box");
        qx::core::RigidBody* body = host.Body(node);
        host.Box(node);
        host.Frame();
        btBroadphaseProxy* proxy = World::BulletBody(body).getBroadphaseHandle();
        proxy->m_collisionFilterGroup = c.group;
        ChangeMasks(host, 0x11, 0x22);
        host.Frame();
        // The proxy is fetched again because taking a body out of a Bullet world and back in gives
        // it a new one.
        proxy = World::BulletBody(body).getBroadphaseHandle();
        EXPECT_EQ(proxy->m_collisionFilterGroup, c.new_group);
        EXPECT_EQ(proxy->m_collisionFilterMask, c.new_group == 2 ? 0x22 : 0x11);
    }
}

QX_WORLD_TEST_WITH_WORKERS(CommitLayers);

}  // namespace
}  // namespace world_test
