#pragma once
// A rigid body on a host node whose transform places it away from the origin,
// with a handle made as the commit makes one (a mass-0 body that took its
// first pose from its motion state, not yet in the world), in a bare Bullet
// world. Collisions are attached to the node and given empty handles; the
// fixture frees every handle before the node and the world go.
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <gtest/gtest.h>

#include <vector>

#include "core/collision.h"
#include "core/rigid_body.h"
#include "foundation/math/matrix.h"
#include "host/lib/host_scene.h"
#include "host/lib/host_transforms.h"
#include "physics/support/shape_test_support.h"
#include "plugins/physics/bullet_math.h"
#include "plugins/physics/compound_builder.h"
#include "plugins/physics/physic_system_handles.h"
#include "plugins/physics/shape_cache.h"

namespace qx::shape_test {

inline btTransform translation(float x, float y, float z) {
    return btTransform(btMatrix3x3::getIdentity(), btVector3(x, y, z));
}

inline Matrix4 to_matrix(const btTransform& transform) { return bullet::ToMatrix4(transform); }

inline void expect_near(const btTransform& actual, const btTransform& expected,
                        float tolerance = 1e-5f) {
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            EXPECT_NEAR(actual.getBasis()[row][column], expected.getBasis()[row][column], tolerance)
                << "basis row " << row << " column " << column;
        }
        EXPECT_NEAR(actual.getOrigin()[row], expected.getOrigin()[row], tolerance)
            << "origin " << row;
    }
}

inline void expect_near(const btVector3& actual, const btVector3& expected,
                        float tolerance = 1e-5f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// Only one scene at a time: its Bullet heap is process-wide.
class compound_scene {
public:
    compound_scene() : node(new host::SceneNode(7, "crate")) {
        auto* transform = new host::SceneTransform({3.0f, 1.0f, -2.0f}, {0.3f, 0.5f, 0.1f});
        node->AttachTransform(transform);
        transforms.AddComponent(transform);
        body = new core::RigidBody;
        node->Attach(body);
        body->handle = new bullet::RigidBodyHandle;
        body->handle->motion_state = new bullet::PhysicSystemMotionState(node.get());
        body->handle->body =
            new btRigidBody(0, body->handle->motion_state.get(), nullptr, btVector3(0, 0, 0));
    }

    compound_scene(const compound_scene&) = delete;
    compound_scene& operator=(const compound_scene&) = delete;
    ~compound_scene() {
        for (core::Collision* collision : collisions) {
            delete collision->handle;
            collision->handle = nullptr;
        }
        if (body->handle) {
            if (rigid().isInWorld()) bullet.world.removeRigidBody(&rigid());
            delete body->handle;
            body->handle = nullptr;
        }
    }

    // Attaches a collision of kind C with the given mass and placement and,
    // unless told otherwise, an empty handle.
    template <typename C>
    C* add(f32 mass = 1.0f, const btTransform& local = btTransform::getIdentity(),
           bool with_handle = true) {
        C* collision = new C;
        collision->mass = mass;
        collision->local = to_matrix(local);
        if (with_handle) collision->handle = new bullet::CollisionHandle;
        node->Attach(collision);
        collisions.push_back(collision);
        return collision;
    }

    void rebuild() { bullet::RebuildCompound(body, cache, bullet.world); }

    btRigidBody& rigid() { return *body->handle->body.get(); }
    bullet::RigidBodyHandle& handle() { return *body->handle; }
    btCompoundShape& compound() { return *body->handle->compound.get(); }
    btTransform node_world() const { return bullet::ToTransform(node->GetTransform()->GetWorld()); }
    // Where child i of the body's compound lies in the world.
    btTransform child_world(int i) {
        return rigid().getWorldTransform() * compound().getChildTransform(i);
    }

    bullet_aligned_heap bullet_heap;  // first: outlives every Bullet object
    bullet_world bullet;
    bullet::ShapeCache cache;
    host::SceneTransformSystem transforms;
    shared_ptr<host::SceneNode> node;
    core::RigidBody* body = nullptr;           // held by the node
    std::vector<core::Collision*> collisions;  // held by the node
};

class compound_fixture : public ::testing::Test, public compound_scene {};

}  // namespace qx::shape_test
