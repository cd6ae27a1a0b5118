// Where a rebuilt body and its compound's children lie: the body at its
// centre of mass and principal axes, every child at its collision's placement
// on the node, and the node itself where it was.
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <gtest/gtest.h>

#include <functional>

#include "physics/support/compound_fixture.h"

namespace {

using qx::core::BoxCollision;
using qx::core::CapsuleCollision;
using qx::core::ConvexCollision;
using qx::core::MeshCollision;
using qx::core::SphereCollision;
using qx::shape_test::expect_near;
using qx::shape_test::translation;

using CompoundPlacement = qx::shape_test::compound_fixture;

// Attaches collisions to one node, rebuilds its rigid body and checks the compound, the body and
// the node that result. The tests fill the fixture first, then call rebuild, then read handle,
// compound and rigid, since a change to a collision shows only after the next rebuild. The stored
// offset leads from the node to the body's frame: a child lies at the offset times its local
// placement, and the body at the node's pose times the inverse offset. The later tests cover
// collisions that are skipped, shapes taken from the cache, and the ownership of replaced shapes.
btTransform rotated_about_z(float angle, const btVector3& origin) {
    btMatrix3x3 basis;
    basis.setEulerZYX(0, 0, angle);
    return btTransform(basis, origin);
}

TEST_F(CompoundPlacement, ANodeWithoutCollisionsGetsAnEmptyStaticCompoundInTheWorld) {
    rebuild();
    ASSERT_TRUE(handle().compound);
    EXPECT_EQ(compound().getNumChildShapes(), 0);
    EXPECT_EQ(rigid().getCollisionShape(), &compound());
    EXPECT_TRUE(rigid().isStaticObject());
    EXPECT_EQ(rigid().getInvMass(), 0);
    // Tolerance 0: with no collision to shift the centre of mass, the offset must be exactly the
    // identity.
    expect_near(handle().motion_state->offset, btTransform::getIdentity(), 0);
    expect_near(rigid().getWorldTransform(), node_world());
    EXPECT_TRUE(rigid().isInWorld());
}

TEST_F(CompoundPlacement, ANewBodyEntersTheWorldFilteredOutAndLaterRebuildsKeepItsGroupAndMask) {
    add<BoxCollision>();
    rebuild();
    ASSERT_TRUE(rigid().isInWorld());
    // Bullet's default filter lets a pair through only when each side's group meets the other's
    // mask, so zeros on both sides keep the body from colliding with anything.
    EXPECT_EQ(rigid().getBroadphaseHandle()->m_collisionFilterGroup, 0);
    EXPECT_EQ(rigid().getBroadphaseHandle()->m_collisionFilterMask, 0);

    // The commit gives it its layer in place.
    rigid().getBroadphaseHandle()->m_collisionFilterGroup = 8;
    rigid().getBroadphaseHandle()->m_collisionFilterMask = 12;
    add<SphereCollision>();
    rebuild();
    ASSERT_TRUE(rigid().isInWorld());
    EXPECT_EQ(rigid().getBroadphaseHandle()->m_collisionFilterGroup, 8);
    EXPECT_EQ(rigid().getBroadphaseHandle()->m_collisionFilterMask, 12);
    // The second rebuild must leave one entry for the body in the world, not add it again.
    EXPECT_EQ(bullet.world.getNumCollisionObjects(), 1);
}

// One row of the table below: attach fills a fresh scene, shape_type is the Bullet type expected,
// and check downcasts the shape without testing it, so it may run only after the type has matched.
struct primitive_case {
    const char* label;
    std::function<void(qx::shape_test::compound_scene&)> attach;
    int shape_type;
    std::function<void(const btCollisionShape&)> check;
};

TEST(CompoundPrimitives, BoxesSpheresAndCapsulesGetShapesOfTheirOwnSizedFromTheirFields) {
    const primitive_case cases[] = {
        {"box of size (2, 4, 6)",
         [](auto& f) {
             f.template add<BoxCollision>()->size = {2, 4, 6};
         },
         BOX_SHAPE_PROXYTYPE,
         [](const btCollisionShape& shape) {
             // The margin is part of the size: the full extents (2, 4, 6) halve to (1, 2, 3) with
             // the margin counted in.
             expect_near(static_cast<const btBoxShape&>(shape).getHalfExtentsWithMargin(),
                         btVector3(1, 2, 3));
         }},
        {"sphere of radius 0.7", [](auto& f) { f.template add<SphereCollision>()->radius = 0.7f; },
         SPHERE_SHAPE_PROXYTYPE,
         [](const btCollisionShape& shape) {
             EXPECT_FLOAT_EQ(static_cast<const btSphereShape&>(shape).getRadius(), 0.7f);
         }},
        {"capsule of length 3 and radius 0.5, along X",
         [](auto& f) {
             auto* capsule = f.template add<CapsuleCollision>();
             capsule->length = 3;
             capsule->radius = 0.5f;
         },
         CAPSULE_SHAPE_PROXYTYPE,
         [](const btCollisionShape& shape) {
             const auto& capsule = static_cast<const btCapsuleShape&>(shape);
             // Axis 0 is X; a plain btCapsuleShape stands along Y, axis 1.
             EXPECT_EQ(capsule.getUpAxis(), 0);
             EXPECT_FLOAT_EQ(capsule.getRadius(), 0.5f);
             // The length includes both caps, so the half height of the cylinder is (3 - 2 * 0.5)
             // / 2 = 1.
             EXPECT_FLOAT_EQ(capsule.getHalfHeight(), 1.0f);
         }},
        {"capsule of length 1 and radius 0.5: no cylinder",
         [](auto& f) { f.template add<CapsuleCollision>(); }, CAPSULE_SHAPE_PROXYTYPE,
         [](const btCollisionShape& shape) {
             EXPECT_FLOAT_EQ(static_cast<const btCapsuleShape&>(shape).getHalfHeight(), 0.0f);
         }},
        {"capsule shorter than its radii: a sphere, never a negative cylinder",
         [](auto& f) { f.template add<CapsuleCollision>()->length = 0.5f; },
         CAPSULE_SHAPE_PROXYTYPE,
         [](const btCollisionShape& shape) {
             const auto& capsule = static_cast<const btCapsuleShape&>(shape);
             // (0.5 - 2 * 0.5) / 2 would be -0.25, which is raised to 0. Left negative, it would
             // shrink the bounds along X to 0.5 - 0.25 = 0.25, inside the caps.
             EXPECT_FLOAT_EQ(capsule.getHalfHeight(), 0.0f);
             btVector3 low, high;
             capsule.getAabb(btTransform::getIdentity(), low, high);
             EXPECT_GE(high.x(), 0.5f);  // the bounds hold the whole shape
         }},
    };
    for (const primitive_case& c : cases) {
        SCOPED_TRACE(c.label);
        qx::shape_test::compound_scene scene;
        c.attach(scene);
        scene.rebuild();
        ASSERT_EQ(scene.compound().getNumChildShapes(), 1);
        const btCollisionShape* shape = scene.compound().getChildShape(0);
        // The compound points to the very shape the collision's handle holds, not to a second one.
        EXPECT_EQ(shape, scene.collisions[0]->handle->shape);
        // An ASSERT, because the static_cast inside check is valid only for this shape type.
        ASSERT_EQ(shape->getShapeType(), c.shape_type);
        c.check(*shape);
        expect_near(scene.compound().getChildTransform(0), btTransform::getIdentity());
    }
}

TEST_F(CompoundPlacement, AnOffCentreShapeMovesTheBodyButNotTheNode) {
    add<SphereCollision>(1.0f, translation(0, 2, 0));
    // Taken before the rebuild, so the checks below would notice if the rebuild itself moved the
    // node.
    const btTransform node_pose = node_world();
    rebuild();

    expect_near(handle().motion_state->offset, translation(0, -2, 0));
    expect_near(compound().getChildTransform(0), btTransform::getIdentity());
    expect_near(rigid().getWorldTransform(), node_pose * translation(0, 2, 0));
    // Bullet feeds motion states from the interpolation transform, so a stale one would report a
    // wrong pose after the first step.
    expect_near(rigid().getInterpolationWorldTransform(), node_pose * translation(0, 2, 0));
    btTransform reported;
    handle().motion_state->getWorldTransform(reported);
    expect_near(reported, node_pose * translation(0, 2, 0));

    // A step without gravity hands the node back where it was.
    bullet.world.stepSimulation(1.0f / 60, 1, 1.0f / 60);
    ASSERT_EQ(transforms.pending.size(), 1u);
    // The offset undoes the shift of the body: node * (0, 2, 0) * (0, -2, 0) is the node's pose
    // again.
    expect_near(qx::bullet::ToTransform(transforms.pending[0].world), node_pose, 1e-4f);
}

TEST_F(CompoundPlacement, TwoSpheresTurnAboutTheirCommonCentreAndStayOnTheNode) {
    add<SphereCollision>(1.0f, translation(-1, 0, 0));
    add<SphereCollision>(1.0f, translation(3, 0, 0));
    rebuild();

    // Equal masses at x = -1 and x = 3 balance at x = 1, so the offset is -1 and the children move
    // to -2 and 2.
    expect_near(handle().motion_state->offset, translation(-1, 0, 0));
    expect_near(compound().getChildTransform(0), translation(-2, 0, 0));
    expect_near(compound().getChildTransform(1), translation(2, 0, 0));
    expect_near(child_world(0), node_world() * translation(-1, 0, 0), 1e-4f);
    expect_near(child_world(1), node_world() * translation(3, 0, 0), 1e-4f);
}

// The principal axes may come out in another order or with other signs, so only the final world
// placements are compared, where the choice of basis cancels out.
TEST_F(CompoundPlacement, ChildrenLieAtTheirPlacementsWhateverTheBasisOfThePrincipalAxes) {
    add<BoxCollision>(2.0f, rotated_about_z(SIMD_HALF_PI, btVector3(1, 0, 0)))->size = {4, 1, 1};
    add<BoxCollision>(1.0f, rotated_about_z(0.4f, btVector3(-1, 2, 0.5f)))->size = {1, 2, 3};
    rebuild();

    btQuaternion principal_rotation;
    handle().motion_state->offset.getBasis().getRotation(principal_rotation);
    // Guards the premise: with an unturned basis, the checks below would pass even if the rotation
    // were ignored.
    EXPECT_GT(principal_rotation.getAngle(), 0.01f)
        << "the principal axes must be turned for this case";
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        expect_near(child_world(i), node_world() * qx::bullet::ToTransform(collisions[i]->local),
                    1e-4f);
    }
}

TEST_F(CompoundPlacement, ACollisionWithoutHandleIsLeftOutAndTheNextOnesMoveUp) {
    add<SphereCollision>(1.0f, translation(-1, 0, 0));
    // The large mass makes a mistake visible: counted in, it would pull the centre to (-1 + 500 +
    // 3) / 102, about 4.92, instead of 1.
    add<SphereCollision>(100.0f, translation(5, 0, 0), /*with_handle=*/false);
    add<BoxCollision>(1.0f, translation(3, 0, 0));
    rebuild();

    ASSERT_EQ(compound().getNumChildShapes(), 2);
    EXPECT_EQ(compound().getChildShape(0), collisions[0]->handle->shape);
    // Child indices and collision indices part here: child 1 is collision 2.
    EXPECT_EQ(compound().getChildShape(1), collisions[2]->handle->shape);
    // The masses go with the children they belong to.
    EXPECT_FLOAT_EQ(handle().mass, 2.0f);
    expect_near(handle().motion_state->offset.getOrigin(), btVector3(-1, 0, 0), 1e-4f);
}

TEST_F(CompoundPlacement, HullAndMeshShapesComeFromTheCacheAtEveryRebuild) {
    qx::shape_test::geometry_fixture box("box", qx::shape_test::unit_cube_corners(),
                                         {{0, {0, 1, 3, 2}}});
    auto* convex = add<ConvexCollision>();
    convex->geometry = box.get();
    auto* mesh = add<MeshCollision>(1.0f, translation(0, -1, 0));
    mesh->geometry = box.get();
    rebuild();
    ASSERT_EQ(cache.convexes.size(), 1u);
    ASSERT_EQ(cache.meshes.size(), 1u);
    EXPECT_EQ(convex->handle->shape, cache.convexes[0]->shape);
    EXPECT_EQ(mesh->handle->shape, cache.meshes[0]->shape);
    ASSERT_EQ(compound().getNumChildShapes(), 2);

    rebuild();
    // A rebuild asks for new shapes even though the geometry is unchanged, so each list grows by
    // one.
    ASSERT_EQ(cache.convexes.size(), 2u);
    ASSERT_EQ(cache.meshes.size(), 2u);
    EXPECT_EQ(convex->handle->shape, cache.convexes[1]->shape);
    EXPECT_EQ(mesh->handle->shape, cache.meshes[1]->shape);
    // The older shapes still belong to the cache (its entries delete them).
    EXPECT_NE(cache.convexes[0]->shape, nullptr);
    EXPECT_NE(cache.meshes[0]->shape, nullptr);

    // A cleared geometry reference keeps the shape in use.
    convex->geometry = nullptr;
    rebuild();
    // No geometry means no new request to the cache, and the handle keeps the shape from the
    // second rebuild.
    EXPECT_EQ(cache.convexes.size(), 2u);
    EXPECT_EQ(convex->handle->shape, cache.convexes[1]->shape);
    EXPECT_EQ(compound().getChildShape(0), cache.convexes[1]->shape);
}

TEST_F(CompoundPlacement, EveryRebuildReplacesTheCompoundAndThePrimitiveShapesWithoutLeaking) {
    auto* box = add<BoxCollision>();
    add<CapsuleCollision>(1.0f, translation(0, 1, 0));
    rebuild();
    rebuild();
    // Counted once two rebuilds have run, so allocations made only the first time don't matter.
    // From here a rebuild must free as many blocks as it takes.
    const int blocks = bullet_heap.blocks_in_use();
    const btCollisionShape* old_box = box->handle->shape;
    // Kept for comparing addresses only; the next rebuild replaces both objects, so neither old
    // pointer may be dereferenced after it.
    const btCompoundShape* old_compound = &compound();
    rebuild();

    EXPECT_NE(box->handle->shape, old_box);
    EXPECT_NE(&compound(), old_compound);
    EXPECT_EQ(rigid().getCollisionShape(), &compound());
    EXPECT_EQ(bullet_heap.blocks_in_use(), blocks);
}

TEST_F(CompoundPlacement, ABodyWithoutNodeOrHandleIsLeftAlone) {
    add<BoxCollision>();
    qx::core::Node* attached = body->node;
    body->node = nullptr;
    rebuild();
    EXPECT_FALSE(handle().compound);
    EXPECT_FALSE(rigid().isInWorld());
    // The rebuild stops before it makes any shape, not merely before it builds the compound.
    EXPECT_EQ(collisions[0]->handle->shape, nullptr);

    body->node = attached;
    qx::bullet::RigidBodyHandle* kept = body->handle;
    // The node is back in place, so only the missing handle can stop this rebuild.
    body->handle = nullptr;
    rebuild();  // must not touch anything
    body->handle = kept;
    EXPECT_EQ(collisions[0]->handle->shape, nullptr);
}

}  // namespace
