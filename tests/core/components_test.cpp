// The physics components: their registry types and short names, their
// defaults, the rigid body's parameter block and what their destructors
// release.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/collision.h"
#include "core/joint.h"
#include "core/rigid_body.h"
#include "core/support/scene_testing.h"
#include "cstl/heap_allocator"
#include "host/lib/host_scene.h"

namespace {

using namespace qx::core;

class Components : public scene_testing::ServicesTest {};

// One kind of component and what its construction must leave behind. In registered a base type
// comes before the concrete one, so the last name is always the concrete class, and the test
// relies on that.
struct KindCase {
    std::function<Component*()> make;
    const char* short_name;
    std::vector<std::string> registered;  // by a fresh registry, in order
    bool collision;
};

TEST_F(Components, EachKindRegistersItsTypeAndNamesItself) {
    const KindCase cases[] = {
        {[] { return new RigidBody(); }, "RigidBody", {"qx::core::RigidBody"}, false},
        {[] { return new BoxCollision(); },
         "BoxCollision",
         {"qx::core::Collision", "qx::core::BoxCollision"},
         true},
        {[] { return new SphereCollision(); },
         "SphereCollision",
         {"qx::core::Collision", "qx::core::SphereCollision"},
         true},
        {[] { return new CapsuleCollision(); },
         "CapsuleCollision",
         {"qx::core::Collision", "qx::core::CapsuleCollision"},
         true},
        {[] { return new ConvexCollision(); },
         "ConvexCollision",
         {"qx::core::Collision", "qx::core::ConvexCollision"},
         true},
        {[] { return new MeshCollision(); },
         "MeshCollision",
         {"qx::core::Collision", "qx::core::MeshCollision"},
         true},
        {[] { return new SphericalJoint(); },
         "SphericalJoint",
         {"qx::core::SphericalJoint"},
         false},
        {[] { return new D6Joint(); }, "D6Joint", {"qx::core::D6Joint"}, false},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.short_name);
        // Each kind gets an empty registry of its own. With a shared one, the entry for
        // qx::core::Collision left by the box row would already be there for the sphere row, and
        // the list of names would no longer show what one constructor adds.
        qx::host::HostTypeRegistry fresh;
        // The global now points at a local object, so it must be set back before the end of the
        // pass. An ASSERT that fails in between would return early and leave it dangling, which is
        // why this loop uses EXPECT only.
        qx::g_type_registry = &fresh;

        qx::shared_ptr<Component> component = c.make();
        EXPECT_EQ(scene_testing::RegisteredNames(fresh), c.registered);
        EXPECT_EQ(component->type, fresh.FindType(c.registered.back().c_str()))
            << "the concrete class's entry";
        // The short name has no namespace, unlike the registry's: "BoxCollision" against
        // "qx::core::BoxCollision".
        EXPECT_STREQ(component->GetTypeName().text(), c.short_name);
        EXPECT_EQ(&component->GetTypeName(), &component->GetTypeName()) << "one string per kind";
        EXPECT_EQ(IsCollision(component.get()), c.collision);

        EXPECT_EQ(component->reference_count.load(), 1u);
        EXPECT_EQ(component->flags, 0x03);
        EXPECT_EQ(component->host_value, 0u);
        EXPECT_EQ(component->HostQueryA(), 0u);
        EXPECT_EQ(component->HostQueryB(), 0u);
        EXPECT_TRUE(component->HostQueryFlag());
        EXPECT_EQ(component->node, nullptr);
        EXPECT_EQ(component->system, nullptr);
        EXPECT_EQ(component->commit_queue, nullptr);

        // A second object of the kind finds the same entries.
        qx::shared_ptr<Component> again = c.make();
        EXPECT_EQ(again->type, component->type);
        EXPECT_EQ(scene_testing::RegisteredNames(fresh), c.registered);
        // Both components go while the registry that holds their type entries still exists; only
        // then is the fixture's registry put back.
        component = nullptr;
        again = nullptr;
        qx::g_type_registry = &registry;
    }
}

TEST_F(Components, ShapesAndJointsStartWithTheirDefaults) {
    qx::shared_ptr<BoxCollision> box = new BoxCollision();
    EXPECT_EQ(box->mass, 1.0f);
    EXPECT_EQ(box->handle, nullptr);
    const qx::Matrix4 identity;
    // Compares the raw bytes with a default-constructed matrix. This is stricter than comparing
    // floats, as a -0.0 in place of 0.0 would fail.
    EXPECT_EQ(0, std::memcmp(&box->local, &identity, sizeof identity));
    EXPECT_EQ(box->size.x, 1.0f);
    EXPECT_EQ(box->size.y, 1.0f);
    EXPECT_EQ(box->size.z, 1.0f);

    qx::shared_ptr<SphereCollision> sphere = new SphereCollision();
    EXPECT_EQ(sphere->radius, 0.5f);
    qx::shared_ptr<CapsuleCollision> capsule = new CapsuleCollision();
    EXPECT_EQ(capsule->length, 1.0f);
    EXPECT_EQ(capsule->radius, 0.5f);
    qx::shared_ptr<ConvexCollision> convex = new ConvexCollision();
    EXPECT_EQ(convex->geometry.get(), nullptr);
    qx::shared_ptr<MeshCollision> mesh = new MeshCollision();
    EXPECT_EQ(mesh->geometry.get(), nullptr);

    qx::shared_ptr<D6Joint> joint = new D6Joint();
    EXPECT_EQ(joint->handle, nullptr);
    EXPECT_EQ(joint->connected.get(), nullptr);
    EXPECT_EQ(joint->limit_flags, 0);
    // The pivots are compared as three floats each and the limits as twelve, again byte by byte,
    // so each one must be +0.0.
    const float zeros[3] = {};
    EXPECT_EQ(0, std::memcmp(&joint->pivot_a, zeros, sizeof zeros));
    EXPECT_EQ(0, std::memcmp(&joint->pivot_b, zeros, sizeof zeros));
    const float twelve_zeros[12] = {};
    EXPECT_EQ(0, std::memcmp(joint->limits, twelve_zeros, sizeof twelve_zeros));

    qx::shared_ptr<RigidBody> body = new RigidBody();
    EXPECT_EQ(body->handle, nullptr);
    EXPECT_EQ(body->pending, nullptr);
}

// IsCollision decides by the short name and not by the C++ class: the objects here all derive from
// BoxCollision, yet one that calls itself "RigidBody" is no collision.
TEST_F(Components, IsCollisionAsksForTheNameOncePerNameTested) {
    // Reports whatever name it is given and counts how often it is asked. The counter is mutable
    // because GetTypeName() is const.
    struct Counting : BoxCollision {
        const qx::string& GetTypeName() const override {
            ++calls;
            return name;
        }
        qx::string name;
        mutable int calls = 0;
    };
    // The count gives the position of the match: names are tried in the order box, sphere,
    // capsule, convex, mesh, stopping at the first hit, so "CapsuleCollision" takes 3 calls. A
    // miss goes through all five. The lower-case row shows that case matters.
    const struct {
        const char* name;
        bool collision;
        int calls;
    } cases[] = {
        {"BoxCollision", true, 1},    {"SphereCollision", true, 2}, {"CapsuleCollision", true, 3},
        {"ConvexCollision", true, 4}, {"MeshCollision", true, 5},   {"RigidBody", false, 5},
        {"SphericalJoint", false, 5}, {"D6Joint", false, 5},        {"boxcollision", false, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qx::shared_ptr<Counting> component = new Counting();
        component->name = qx::string(c.name);
        EXPECT_EQ(IsCollision(component.get()), c.collision);
        EXPECT_EQ(component->calls, c.calls);
    }
    // Null gives false, so a caller need not check the pointer first.
    EXPECT_FALSE(IsCollision(nullptr));
}

void ExpectDefaultParameters(const RigidBody::Parameters& p) {
    EXPECT_EQ(p.friction, 0.5f);
    EXPECT_EQ(p.second_friction, 0.5f);
    EXPECT_EQ(p.restitution, 0.5f);
    EXPECT_EQ(p.linear_damping, 0.0f);
    EXPECT_EQ(p.angular_damping, 0.0f);
    EXPECT_EQ(p.body_type, 0);
    EXPECT_EQ(p.sleeping, 0);
    EXPECT_EQ(p.axis_lock, 0);
    EXPECT_EQ(p.collision_layer, 0);
    // 15 floats cover five vectors of three. The comparison starts at vector_a and runs on through
    // the four after it, so it depends on the five lying next to each other in the block.
    const float zeros[15] = {};
    EXPECT_EQ(0, std::memcmp(&p.vector_a, zeros, sizeof zeros)) << "all five vectors zero";
}

TEST_F(Components, ParameterBlockIsMadeOnceAndTakenOnce) {
    qx::shared_ptr<RigidBody> body = new RigidBody();

    // Taking from a body that has no block returns the defaults by value and leaves pending null.
    const RigidBody::Parameters never_made = body->TakeParameters();
    ExpectDefaultParameters(never_made);
    EXPECT_EQ(body->pending, nullptr) << "taking makes no block";

    RigidBody::Parameters* block = body->GetParameters();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(body->pending, block);
    EXPECT_EQ(body->GetParameters(), block) << "the same block until it is taken";
    ExpectDefaultParameters(*block);

    block->friction = 0.25f;
    block->body_type = static_cast<qx::i32>(RigidBodyType::Kinematic);
    block->axis_lock = AxisLock::LinearY | AxisLock::AngularZ;
    block->impulse = {0, 5, 0};
    // Taking hands over the values and clears pending, so the pointer in block is not used from
    // here on.
    const RigidBody::Parameters taken = body->TakeParameters();
    EXPECT_EQ(body->pending, nullptr);
    EXPECT_EQ(taken.friction, 0.25f);
    EXPECT_EQ(taken.body_type, 1);
    // The lock flags are single bits: LinearY is 2 and AngularZ is 32, together 34.
    EXPECT_EQ(taken.axis_lock, 2 | 32);
    EXPECT_EQ(taken.impulse.y, 5.0f);

    // The next request starts a new block with the defaults; neither the friction of 0.25 nor the
    // other changes carry over.
    ExpectDefaultParameters(*body->GetParameters());
}

TEST_F(Components, ParameterBlockWithoutMemoryIsNull) {
    // Made before the hook is set, so that the refusal meets the parameter block and not the body
    // itself.
    qx::shared_ptr<RigidBody> body = new RigidBody();
    const auto previous =
        qx::testing::set_allocation_failure_hook([](std::size_t) { return true; });
    RigidBody::Parameters* block = body->GetParameters();
    const qx::i32 type = body->GetBodyType();
    // The hook refuses every request while it is set. The results are therefore kept in locals,
    // and the previous hook is put back before the first check.
    qx::testing::set_allocation_failure_hook(previous);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(body->pending, nullptr);
    // GetBodyType() asks for the block too and must cope with getting null, falling back to 0.
    EXPECT_EQ(type, 0) << "a body without a block is dynamic";
}

// The counters are shared by both passes of a loop and so add up: 1 after the first kind, 2 after
// the second. Each object is dropped through a pointer to its base class, Collision or Joint, and
// must still release what the derived object holds.
TEST_F(Components, DestructorsReleaseWhatTheComponentHolds) {
    qx::u32 geometries_destroyed = 0;
    qx::u32 nodes_destroyed = 0;
    for (int kind = 0; kind < 2; ++kind) {
        auto* geometry = new qx::host::SceneGeometry("hull");
        geometry->destroyed_count = &geometries_destroyed;
        qx::shared_ptr<Collision> collision;
        if (kind == 0) {
            auto* convex = new ConvexCollision();
            convex->geometry = geometry;
            collision = convex;
        } else {
            auto* mesh = new MeshCollision();
            mesh->geometry = geometry;
            collision = mesh;
        }
        // The component is the only holder, so the geometry has to die with it.
        EXPECT_EQ(geometry->reference_count.load(), 1u);
        collision = nullptr;
        EXPECT_EQ(geometries_destroyed, kind + 1u);
    }

    for (int kind = 0; kind < 2; ++kind) {
        auto* node = new qx::host::SceneNode(7, "other");
        node->destroyed_count = &nodes_destroyed;
        qx::shared_ptr<Joint> joint;
        if (kind == 0) {
            joint = new SphericalJoint();
        } else {
            joint = new D6Joint();
        }
        joint->connected = node;
        joint = nullptr;
        EXPECT_EQ(nodes_destroyed, kind + 1u);
    }

    // Without a geometry or a connected node there is nothing to release;
    // a handle is never freed by its component.
    qx::shared_ptr<ConvexCollision> bare = new ConvexCollision();
    bare->handle = scene_testing::FakeHandle<qx::bullet::CollisionHandle>();
    bare = nullptr;
    qx::shared_ptr<RigidBody> body = new RigidBody();
    // Makes a block that is never taken, so that freeing it is left to the destructor.
    body->GetParameters();
    body->handle = scene_testing::FakeHandle<qx::bullet::RigidBodyHandle>();
    body = nullptr;  // the block is freed (the leak checker watches)
}

// Uses no fixture, because the fixture's tests run with a registry in place. The assertion on the
// first line stops the test if a registry is still set.
TEST(ComponentsWithoutRegistry, ComponentMadeBeforeLoadingHasNoType) {
    ASSERT_EQ(qx::g_type_registry, nullptr);
    qx::shared_ptr<RigidBody> body = new RigidBody();
    qx::shared_ptr<BoxCollision> box = new BoxCollision();
    EXPECT_EQ(body->type, nullptr);
    EXPECT_EQ(box->type, nullptr);
    qx::shared_ptr<qx::host::SceneNode> node = new qx::host::SceneNode(1, "n");
    node->Attach(body.get());
    // The body is attached but has a null type, and the registry cannot supply one to look for. A
    // lookup that matched null with null would wrongly return the body.
    EXPECT_EQ(node->GetComponent<RigidBody>(), nullptr);
}

}  // namespace
