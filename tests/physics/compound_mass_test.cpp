// The mass and inertia a rebuild derives from the collisions, what Bullet is
// given of them for each kind of body, the link from each collision handle to
// the body that holds its shape, and rebuilds that run out of memory.
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <gtest/gtest.h>

#include <vector>

#include "physics/support/compound_fixture.h"

namespace {

using qx::core::BoxCollision;
using qx::core::ConvexCollision;
using qx::core::SphereCollision;
using qx::shape_test::expect_near;
using qx::shape_test::translation;

using CompoundMass = qx::shape_test::compound_fixture;

// Rebuilds a body's compound from its collisions and checks mass, inertia, placement and the links
// between handles. The tests add or change collisions, call rebuild() themselves, and compare the
// body's handle, which keeps the real mass, with what Bullet was given. The last tests make
// Bullet's heap refuse blocks of a chosen size to see what a rebuild keeps when an allocation
// fails.
constexpr int static_flag = btCollisionObject::CF_STATIC_OBJECT;
constexpr int kinematic_flag = btCollisionObject::CF_KINEMATIC_OBJECT;

TEST_F(CompoundMass, ABoxGivesTheBodyItsMassAndPrincipalMoments) {
    add<BoxCollision>(3.0f)->size = {2, 4, 6};
    rebuild();
    EXPECT_FLOAT_EQ(rigid().getInvMass(), 1.0f / 3);
    // A solid box has the moment m / 12 * (b² + c²) about an axis. For mass 3 and sides 2, 4, 6
    // that is 52 / 4 = 13, 40 / 4 = 10 and 20 / 4 = 5; Bullet stores the inverses.
    expect_near(rigid().getInvInertiaDiagLocal(), btVector3(1.0f / 13, 1.0f / 10, 1.0f / 5));
    EXPECT_EQ(rigid().getCollisionFlags() & (static_flag | kinematic_flag), 0);
    EXPECT_FLOAT_EQ(handle().mass, 3.0f);
    expect_near(handle().inertia, btVector3(13, 10, 5), 1e-4f);
    expect_near(handle().motion_state->offset, btTransform::getIdentity());
    // The world inertia is up to date before the first step.
    EXPECT_GT(rigid().getInvInertiaTensorWorld()[0].length(), 0);
}

struct mass_case {
    const char* label;
    std::vector<float> masses;  // of spheres at x = 0, 2, 4, ...
    float total;
    float centre_x;  // of the principal frame, in the node's frame
};

TEST(CompoundMasses, MassesBelowZeroCountAsZeroAndNoMassMeansAStaticBodyOnItsNode) {
    // A negative mass must neither lower the total nor shift the centre. In the last case -5
    // counts as 0, so the spheres at x = 2 and 4 weigh 2 together and their centre lies at 3.
    const mass_case cases[] = {
        {"all zero", {0, 0}, 0, 0},
        {"one negative", {-2}, 0, 0},
        {"negative with zero", {-2, 0, -1}, 0, 0},
        {"positive and negative", {3, -1}, 3, 0},
        {"negative first", {-5, 1, 1}, 2, 3},
    };
    for (const mass_case& c : cases) {
        SCOPED_TRACE(c.label);
        qx::shape_test::compound_scene scene;
        for (std::size_t i = 0; i < c.masses.size(); ++i)
            scene.add<SphereCollision>(c.masses[i], translation(2.0f * i, 0, 0));
        scene.rebuild();

        EXPECT_FLOAT_EQ(scene.handle().mass, c.total);
        const btVector3& inertia = scene.handle().inertia;
        EXPECT_TRUE(inertia.x() >= 0 && inertia.y() >= 0 && inertia.z() >= 0);
        // The offset leads from the principal frame back to the node, hence the minus sign.
        expect_near(scene.handle().motion_state->offset.getOrigin(), btVector3(-c.centre_x, 0, 0),
                    1e-4f);
        if (c.total == 0) {
            EXPECT_TRUE(scene.rigid().isStaticObject());
            EXPECT_EQ(scene.rigid().getInvMass(), 0);
            expect_near(scene.handle().motion_state->offset, btTransform::getIdentity(), 0);
        } else {
            EXPECT_FALSE(scene.rigid().isStaticObject());
            EXPECT_FLOAT_EQ(scene.rigid().getInvMass(), 1 / c.total);
        }
        // Moving the body to its centre of mass must not move the shapes: in the last case the
        // children sit at -3, -1 and 1 around a centre at 3, which is 0, 2 and 4 from the node
        // again.
        for (int i = 0; i < scene.compound().getNumChildShapes(); ++i)
            expect_near(scene.child_world(i), scene.node_world() * translation(2.0f * i, 0, 0),
                        1e-4f);
    }
}

TEST_F(CompoundMass, ABodyWithoutMassTurnsDynamicOnceItsCollisionsWeighSomething) {
    auto* sphere = add<SphereCollision>(0.0f);
    rebuild();
    ASSERT_TRUE(rigid().isStaticObject());

    sphere->mass = 2;
    rebuild();
    // Bullet decides at insertion whether a body joins its list of moving ones, so clearing the
    // static flag alone would not get it integrated.
    EXPECT_FALSE(rigid().isStaticObject());
    EXPECT_FLOAT_EQ(rigid().getInvMass(), 0.5f);
    // Re-inserted as a moving body: the world integrates it.
    rigid().setLinearVelocity(btVector3(1, 0, 0));
    bullet.world.stepSimulation(1.0f / 60, 1, 1.0f / 60);
    EXPECT_GT(rigid().getWorldTransform().getOrigin().x(), node_world().getOrigin().x());
}

TEST_F(CompoundMass, KinematicAndStaticBodiesStayMasslessAndKeepTheirTypeButKnowTheirMass) {
    const struct {
        const char* label;
        int flags;
    } cases[] = {{"kinematic", kinematic_flag}, {"static", static_flag}};
    auto* box = add<BoxCollision>(1.0f, translation(0, 1, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // This flag tells the rebuild to withhold the mass from Bullet, whatever the collisions
        // weigh.
        handle().massless_type = true;
        // Both type bits are cleared first, so the static case does not inherit the kinematic bit
        // from the one before it.
        rigid().setCollisionFlags((rigid().getCollisionFlags() & ~(static_flag | kinematic_flag)) |
                                  c.flags);
        // The box is shared by the cases and weighs 2, then 3, so a mass left over from the
        // previous rebuild would be noticed.
        box->mass += 1;
        rebuild();

        EXPECT_EQ(rigid().getInvMass(), 0);
        EXPECT_EQ(rigid().getCollisionFlags() & (static_flag | kinematic_flag), c.flags);
        EXPECT_FLOAT_EQ(handle().mass, box->mass);
        EXPECT_GT(handle().inertia.x(), 0);
        expect_near(child_world(0), node_world() * translation(0, 1, 0), 1e-4f);
        EXPECT_TRUE(rigid().isInWorld());
    }
}

TEST_F(CompoundMass, EveryCollisionHandleNamesTheBodyThatHoldsItsShape) {
    auto* box = add<BoxCollision>();
    auto* sphere = add<SphereCollision>();
    qx::shape_test::geometry_fixture cube("cube", qx::shape_test::unit_cube_corners());
    auto* convex = add<ConvexCollision>();
    convex->geometry = cube.get();
    rebuild();
    EXPECT_EQ(box->handle->body, body);
    EXPECT_EQ(sphere->handle->body, body);
    EXPECT_EQ(convex->handle->body, body);

    // A geometry the cache refuses leaves the collision out: the body no
    // longer holds a shape of it.
    qx::shape_test::geometry_fixture empty("empty", {});
    convex->geometry = empty.get();
    physics_test::CapturedLog log;
    rebuild();
    EXPECT_EQ(convex->handle->shape, nullptr);
    // The link has to go together with the shape: a handle naming a body that no longer holds its
    // shape would be misleading at a later removal.
    EXPECT_EQ(convex->handle->body, nullptr);
    EXPECT_EQ(compound().getNumChildShapes(), 2);
    EXPECT_EQ(box->handle->body, body);
}

TEST_F(CompoundMass, APrimitiveShapeBulletCannotAllocateIsLeftOut) {
    add<BoxCollision>(5.0f, translation(4, 0, 0));
    auto* sphere = add<SphereCollision>(1.0f, translation(-1, 0, 0));
    // Refusal goes by block size, so the box fails while the sphere and the compound still get
    // their memory. This relies on their sizes being different.
    bullet_heap.refuse_blocks_of(sizeof(btBoxShape));
    rebuild();
    bullet_heap.refuse_nothing();

    EXPECT_EQ(collisions[0]->handle->shape, nullptr);
    ASSERT_EQ(compound().getNumChildShapes(), 1);
    EXPECT_EQ(compound().getChildShape(0), sphere->handle->shape);
    // The box that was left out must not weigh in: the total is 1, not 6, and the centre is not
    // drawn towards x = 4.
    EXPECT_FLOAT_EQ(handle().mass, 1.0f);
    expect_near(child_world(0), node_world() * translation(-1, 0, 0), 1e-4f);
    EXPECT_TRUE(rigid().isInWorld());
}

TEST_F(CompoundMass, WithoutMemoryForANewCompoundTheBodyStaysAsItWas) {
    auto* box = add<BoxCollision>(2.0f, translation(1, 0, 0));
    rebuild();
    // The group serves as a marker: a body taken out and put back with other filter values would
    // lose the 4.
    rigid().getBroadphaseHandle()->m_collisionFilterGroup = 4;
    const btCollisionShape* old_compound = &compound();
    const btCollisionShape* old_box = box->handle->shape;
    const btTransform old_pose = rigid().getWorldTransform();
    // The new mass gives the rebuild something to change, so the old mass of 2 found below proves
    // that nothing was half applied.
    box->mass = 7;

    bullet_heap.refuse_blocks_of(sizeof(btCompoundShape));
    rebuild();
    bullet_heap.refuse_nothing();

    EXPECT_EQ(&compound(), old_compound);
    EXPECT_EQ(rigid().getCollisionShape(), old_compound);
    // The old compound still points to this shape, so replacing the shape before the new compound
    // exists would leave a dangling child.
    EXPECT_EQ(box->handle->shape, old_box);
    EXPECT_FLOAT_EQ(handle().mass, 2.0f);
    expect_near(rigid().getWorldTransform(), old_pose, 0);
    ASSERT_TRUE(rigid().isInWorld());
    EXPECT_EQ(rigid().getBroadphaseHandle()->m_collisionFilterGroup, 4);
}

}  // namespace
