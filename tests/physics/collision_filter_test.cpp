/*
 * Checks how a collision layer becomes Bullet's filter group and mask, first through the plain
 * functions and then with bodies in a Bullet world. The world tests place two unit boxes half a
 * unit apart, so they overlap and the filter alone decides whether they form a pair.
 * CollisionFilterOfLayer supplies the group and mask a body enters the world with, and
 * ApplyCollisionLayer replaces them later. The pair count is read after a detection pass, which
 * brings the pairs up to date.
 */
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "physics/support/shape_test_support.h"
#include "plugins/physics/collision_filter.h"

namespace {

using qx::u8;
using qx::bullet::CollisionFilter;
using qx::bullet::CollisionFilterOfLayer;
using qx::bullet::CollisionLayerOfGroup;
using masks = u8[qx::bullet::collision_layer_count];

// The mapping has an answer for any group: without one of the bits 0 to 7 it is layer 0, the same
// as for group 1.
TEST(CollisionLayerRule, TheLayerOfAGroupIsItsLowestOfTheEightLayerBits) {
    const struct {
        int group;
        u8 layer;
    } cases[] = {
        {0, 0},      {1, 0}, {2, 1}, {8, 3}, {128, 7}, {0xA0, 5},  // bits 5 and 7: the lowest wins
        {0x180, 7},  // bits 7 and 8: bit 8 is no layer
        {256, 0},    // no layer bit at all
        {0xFF00, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CollisionLayerOfGroup(c.group), c.layer) << "group " << c.group;
}

TEST(CollisionLayerRule, ALayerGivesItsBitAsGroupAndItsMaskAndALayerAbove7CountsAs0) {
    // The masks all differ, so the mask that comes back shows which entry was read. Layer 3 gives
    // group 1 << 3 = 8 and mask 12, while layer 200 reads entry 0 and gives {1, 5}.
    const masks layer_masks = {5, 2, 4, 12, 16, 32, 64, 255};
    const struct {
        u8 layer;
        CollisionFilter filter;
    } cases[] = {
        {0, {1, 5}}, {3, {8, 12}}, {7, {128, 255}}, {8, {1, 5}}, {200, {1, 5}}, {255, {1, 5}},
    };
    for (const auto& c : cases) {
        const CollisionFilter filter = CollisionFilterOfLayer(c.layer, layer_masks);
        EXPECT_EQ(filter.group, c.filter.group) << "layer " << int(c.layer);
        EXPECT_EQ(filter.mask, c.filter.mask) << "layer " << int(c.layer);
        // Going back from the group gives the layer after its range check, so 200 returns as 0 and
        // not as 200.
        EXPECT_EQ(CollisionLayerOfGroup(filter.group), qx::bullet::CheckedCollisionLayer(c.layer));
    }
}

// ---------------------------------------------------------------------------
// Bodies in a Bullet world

enum class body_kind { dynamic, kinematic, fixed };

class FilterWorld : public ::testing::Test {
protected:
    // A unit box at the position; kinematic bodies carry only the kinematic
    // flag, as the commit leaves them.
    btRigidBody* add_box(body_kind kind, float x, u8 layer, const masks& layer_masks) {
        // Mass 0 makes Bullet flag the body as static, which is what a fixed body needs and what a
        // kinematic one has to undo below.
        const btScalar mass = kind == body_kind::dynamic ? 1 : 0;
        btVector3 inertia(0, 0, 0);
        if (mass > 0) box.calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, &box, inertia);
        info.m_startWorldTransform.setOrigin(btVector3(x, 0, 0));
        // The fixture owns the body until the test ends, even after its removal from the world.
        // The returned pointer stays valid as the vector grows, since growth moves the owning
        // pointers and not the bodies.
        bodies.push_back(std::make_unique<btRigidBody>(info));
        btRigidBody* body = bodies.back().get();
        if (kind == body_kind::kinematic) {
            body->setCollisionFlags(
                (body->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                btCollisionObject::CF_KINEMATIC_OBJECT);
        }
        const CollisionFilter filter = CollisionFilterOfLayer(layer, layer_masks);
        bullet.world.addRigidBody(body, filter.group, filter.mask);
        return body;
    }

    // Asks the filter directly, without a detection pass, so its answer can be compared with the
    // pairs the world really forms.
    bool accepted(btRigidBody* a, btRigidBody* b) {
        return bullet.filter.needBroadphaseCollision(a->getBroadphaseHandle(),
                                                     b->getBroadphaseHandle());
    }

    // Detection refreshes the bounds, pairs and contacts but does no simulation step, so the boxes
    // stay where they were put.
    int pairs_after_detection() {
        bullet.world.performDiscreteCollisionDetection();
        return bullet.overlapping_pairs();
    }

    // Half extents of 0.5 make a unit box. All bodies from add_box share this shape, and as it is
    // declared first it is destroyed last.
    btBoxShape box{btVector3(0.5f, 0.5f, 0.5f)};
    std::vector<std::unique_ptr<btRigidBody>>
        bodies;  // outlive the world's references: declared first
    qx::shape_test::bullet_world bullet;
};

struct filter_case {
    const char* label;
    body_kind kind_a;
    u8 layer_a;
    body_kind kind_b;
    u8 layer_b;
    std::array<u8, 8> masks;
    bool accepted;
};

// Entry i is 1 << i, so a layer meets itself and no other.
constexpr std::array<u8, 8> default_masks = {1, 2, 4, 8, 16, 32, 64, 128};

// A pair needs each body's group in the other's mask. With masks 3 and 2 for layers 0 and 1, group
// 2 is in mask 3 but group 1 is not in mask 2, so it is refused. Two bodies that are static or
// kinematic are refused whatever their masks say.
TEST_F(FilterWorld, AcceptsAnOverlapOnlyWhenBothFiltersAgreeAndNotBothBodiesAreFixed) {
    using enum body_kind;
    const filter_case cases[] = {
        {"one layer", dynamic, 0, dynamic, 0, default_masks, true},
        {"two layers", dynamic, 0, dynamic, 1, default_masks, false},
        {"two layers that see each other",
         dynamic,
         0,
         dynamic,
         1,
         {3, 3, 4, 8, 16, 32, 64, 128},
         true},
        {"layer 0 sees 1 but 1 sees only itself",
         dynamic,
         0,
         dynamic,
         1,
         {3, 2, 4, 8, 16, 32, 64, 128},
         false},
        {"layer 1 sees 0 but 0 sees only itself",
         dynamic,
         0,
         dynamic,
         1,
         {1, 3, 4, 8, 16, 32, 64, 128},
         false},
        {"dynamic and static", dynamic, 2, fixed, 2, default_masks, true},
        {"kinematic and dynamic", kinematic, 0, dynamic, 0, default_masks, true},
        {"static and kinematic", fixed, 0, kinematic, 0, default_masks, false},
        {"two kinematic", kinematic, 0, kinematic, 0, default_masks, false},
        {"two static", fixed, 0, fixed, 0, default_masks, false},
        {"two static that see every layer",
         fixed,
         0,
         fixed,
         1,
         {255, 255, 255, 255, 255, 255, 255, 255},
         false},
    };
    for (const filter_case& c : cases) {
        SCOPED_TRACE(c.label);
        masks layer_masks;
        std::copy(c.masks.begin(), c.masks.end(), layer_masks);
        btRigidBody* a = add_box(c.kind_a, 0.0f, c.layer_a, layer_masks);
        btRigidBody* b = add_box(c.kind_b, 0.5f, c.layer_b, layer_masks);

        // Both argument orders must agree, because the broadphase may present the two proxies
        // either way round.
        EXPECT_EQ(accepted(a, b), c.accepted);
        EXPECT_EQ(accepted(b, a), c.accepted);
        EXPECT_EQ(pairs_after_detection(), c.accepted ? 1 : 0);

        // Taking the bodies out also drops their pair, so the next case counts its own pair alone.
        bullet.world.removeRigidBody(a);
        bullet.world.removeRigidBody(b);
    }
}

TEST_F(FilterWorld, ALayerChangeOnABodyOutsideTheWorldChangesNothing) {
    btBoxShape shape(btVector3(0.5f, 0.5f, 0.5f));
    btRigidBody body(btRigidBody::btRigidBodyConstructionInfo(1, nullptr, &shape));
    const masks layer_masks = {1, 2, 4, 8, 16, 32, 64, 128};
    // A body outside a world has no proxy to hold a group and mask; the false result tells the
    // caller that nothing was applied.
    EXPECT_FALSE(qx::bullet::ApplyCollisionLayer(bullet.world, body, 3, layer_masks));
    EXPECT_EQ(body.getBroadphaseHandle(), nullptr);
}

TEST_F(FilterWorld, ALayerChangeDropsAPairTheNewFilterForbids) {
    const masks layer_masks = {1, 2, 4, 8, 16, 32, 64, 128};
    add_box(body_kind::dynamic, 0.0f, 0, layer_masks);
    btRigidBody* b = add_box(body_kind::dynamic, 0.5f, 0, layer_masks);
    ASSERT_EQ(pairs_after_detection(), 1);
    ASSERT_EQ(bullet.dispatcher.getNumManifolds(), 1);
    // Real contact points exist before the change, so the test covers dropping a touching pair and
    // not just a near one.
    ASSERT_GT(bullet.dispatcher.getManifoldByIndexInternal(0)->getNumContacts(), 0);

    EXPECT_TRUE(qx::bullet::ApplyCollisionLayer(bullet.world, *b, 1, layer_masks));
    EXPECT_EQ(b->getBroadphaseHandle()->m_collisionFilterGroup, 2);
    EXPECT_EQ(b->getBroadphaseHandle()->m_collisionFilterMask, 2);
    EXPECT_EQ(pairs_after_detection(), 0);
    // The contact manifold has to go along with the pair, or the solver could still act on the old
    // contacts.
    EXPECT_EQ(bullet.dispatcher.getNumManifolds(), 0);
}

TEST_F(FilterWorld, AMaskChangeFindsAPairTheOldFilterForbade) {
    masks layer_masks = {1, 2, 4, 8, 16, 32, 64, 128};
    btRigidBody* a = add_box(body_kind::dynamic, 0.0f, 0, layer_masks);
    btRigidBody* b = add_box(body_kind::dynamic, 0.5f, 1, layer_masks);
    ASSERT_EQ(pairs_after_detection(), 0);

    // Writing the table reaches no body by itself, as the proxies hold copies of their masks. The
    // loop therefore applies the filter again to both bodies, with the layer read back from the
    // group.
    layer_masks[0] = 3;
    layer_masks[1] = 3;
    for (btRigidBody* body : {a, b}) {
        const u8 layer = CollisionLayerOfGroup(body->getBroadphaseHandle()->m_collisionFilterGroup);
        EXPECT_TRUE(qx::bullet::ApplyCollisionLayer(bullet.world, *body, layer, layer_masks));
    }
    EXPECT_EQ(a->getBroadphaseHandle()->m_collisionFilterMask, 3);
    // With mask 3 on both sides, groups 1 and 2 each find their bit in the other's mask, and
    // detection adds the pair although neither box has moved.
    EXPECT_EQ(pairs_after_detection(), 1);
}

}  // namespace
