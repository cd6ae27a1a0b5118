#include "plugins/physics/compound_builder.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

#include "core/collision.h"
#include "core/rigid_body.h"
#include "core/scene_node.h"
#include "cstl/vector"
#include "plugins/physics/bullet_math.h"
#include "plugins/physics/bullet_new.h"
#include "plugins/physics/collision_filter.h"
#include "plugins/physics/physic_system.h"
#include "plugins/physics/physic_system_handles.h"
#include "plugins/physics/shape_cache.h"
#include "plugins/physics/value_checks.h"

namespace qx::bullet {

namespace {

constexpr int low_16_bits = 0xFFFF;

// Gives the handle a new shape; a different shape held before is deleted when
// the handle owns it (box, sphere, capsule), never when the cache does.
void ReplaceShape(CollisionHandle& handle, btCollisionShape* shape) {
    if (shape == handle.shape) return;
    if (handle.OwnsShape()) delete handle.shape;
    handle.shape = shape;
}

// The length counts both caps; a capsule shorter than its two radii is a
// sphere (a negative height would shrink its bounds below the shape).
btScalar CapsuleHeight(const core::CapsuleCollision& capsule) {
    const btScalar height = capsule.length - 2 * capsule.radius;
    return height > 0 ? height : 0;
}

// Takes the handle's shape away; false, for UpdateCollisionShape.
bool LeaveOut(CollisionHandle& handle) {
    ReplaceShape(handle, nullptr);
    return false;
}

// Makes or fetches the collision's shape for this rebuild. False when its
// values were refused: the handle is left without a shape.
bool UpdateCollisionShape(core::Collision& collision, CollisionHandle& handle, ShapeCache& cache) {
    const string no_name;
    const string& kind = collision.GetTypeName();
    if (kind == "BoxCollision") {
        const Vector3& size = static_cast<core::BoxCollision&>(collision).size;
        ReplaceShape(handle, NewBulletObject<btBoxShape>(
                                 btVector3(size.x * 0.5f, size.y * 0.5f, size.z * 0.5f)));
    } else if (kind == "SphereCollision") {
        ReplaceShape(handle, NewBulletObject<btSphereShape>(
                                 static_cast<core::SphereCollision&>(collision).radius));
    } else if (kind == "CapsuleCollision") {
        const auto& capsule = static_cast<core::CapsuleCollision&>(collision);
        ReplaceShape(handle,
                     NewBulletObject<btCapsuleShapeX>(capsule.radius, CapsuleHeight(capsule)));
    } else if (kind == "ConvexCollision") {
        // An empty geometry reference keeps the hull of an earlier rebuild.
        core::CoreGeometry* geometry =
            static_cast<core::ConvexCollision&>(collision).geometry.get();
        if (!geometry) return true;
        if (!VerticesFitShapeBounds(*geometry)) return LeaveOut(handle);
        CachedConvex* entry = cache.BuildConvex(geometry, no_name);
        ReplaceShape(handle, entry ? entry->shape : nullptr);
    } else if (kind == "MeshCollision") {
        core::CoreGeometry* geometry = static_cast<core::MeshCollision&>(collision).geometry.get();
        if (!geometry) return true;
        // Bullet quantises the tree of a mesh over the bounds of its vertices.
        if (!VerticesFitShapeBounds(*geometry)) return LeaveOut(handle);
        CachedMesh* entry = cache.BuildMesh(geometry, no_name, no_name);
        ReplaceShape(handle, entry ? entry->shape : nullptr);
    }
    // A shape beyond the bounds would reach the broadphase with them.
    if (handle.shape && !FitsShapeBounds(*handle.shape, ToTransform(collision.local))) {
        return LeaveOut(handle);
    }
    return true;
}

btScalar MassOf(const core::Collision& collision) {
    return collision.mass > 0 ? collision.mass : 0;
}

}  // namespace

void RebuildCompound(core::RigidBody* body, ShapeCache& shape_cache,
                     btDiscreteDynamicsWorld& world) {
    core::Node* node = body->node;
    RigidBodyHandle* handle = body->handle;
    if (!node || !handle) return;
    btRigidBody& rigid = *handle->body.get();

    vector<core::Collision*> collisions;  // the node's collisions in table order; no references
    for (u32 i = 0; i < node->components.count; ++i) {
        core::Component* component = node->components[i];
        if (core::IsCollision(component))
            collisions.push_back(static_cast<core::Collision*>(component));
    }
    vector<btScalar> masses;  // entry i: the mass of child i
    masses.reserve(collisions.size());
    btCompoundShape* compound = NewBulletObject<btCompoundShape>(/*enableDynamicAabbTree=*/true, 0);
    if (!compound || masses.capacity() < collisions.size()) {
        // Too short a masses list would be read past its end below.
        delete compound;
        return;
    }

    // Group and mask live in the proxy, which leaving the world destroys. The
    // body leaves before anything it points to is deleted.
    int group = 0;
    int mask = 0;
    if (const btBroadphaseProxy* proxy = rigid.getBroadphaseHandle()) {
        group = proxy->m_collisionFilterGroup & low_16_bits;
        mask = proxy->m_collisionFilterMask & low_16_bits;
    }
    if (rigid.isInWorld()) world.removeRigidBody(&rigid);
    handle->compound = compound;  // deletes the previous compound

    btScalar total_mass = 0;
    for (core::Collision* collision : collisions) {
        CollisionHandle* collision_handle = collision->handle;
        if (!collision_handle) continue;
        if (!UpdateCollisionShape(*collision, *collision_handle, shape_cache)) {
            WarnAboutNode(
                "Bullet: A collision on node '%1' (uid: %2) is left out of its body: its size is "
                "not finite or exceeds 1000000 across",
                node);
        }
        if (!collision_handle->shape) {
            if (collision_handle->body == body) collision_handle->body = nullptr;
            continue;
        }
        const btScalar mass = MassOf(*collision);
        masses.push_back(mass);
        compound->addChildShape(ToTransform(collision->local), collision_handle->shape);
        total_mass += mass;
        collision_handle->body = body;
    }

    // Without mass there are no principal axes (Bullet would give a NaN pose).
    btTransform principal = btTransform::getIdentity();
    btVector3 inertia(0, 0, 0);
    if (total_mass > 0)
        compound->calculatePrincipalAxisTransform(masses.data(), principal, inertia);
    handle->mass = total_mass;
    handle->inertia = inertia;
    const int flags = rigid.getCollisionFlags();
    if (handle->massless_type) {
        // setMassProps(0) would add the static flag to a kinematic body.
        rigid.setMassProps(0, btVector3(0, 0, 0));
        rigid.setCollisionFlags(flags);
    } else {
        rigid.setMassProps(total_mass, inertia);
        // The world keeps static bodies asleep; one that now has mass must be
        // simulated, not left hanging where it is.
        if ((flags & btCollisionObject::CF_STATIC_OBJECT) && !rigid.isStaticOrKinematicObject())
            rigid.activate();
    }

    // The body moves to the new centre of mass, its node stays where it is.
    const btTransform to_principal = principal.inverse();
    handle->motion_state->Rebase(rigid, to_principal);
    int child = 0;
    for (core::Collision* collision : collisions) {
        const CollisionHandle* collision_handle = collision->handle;
        if (!collision_handle || !collision_handle->shape) continue;
        compound->updateChildTransform(child++, to_principal * ToTransform(collision->local),
                                       /*shouldRecalculateLocalAabb=*/true);
    }

    rigid.setCollisionShape(compound);
    // Only finite bounds reach the broadphase. A body kept out waits with
    // its collision layer until the system lets it rejoin.
    PhysicSystemMotionState& motion_state = *handle->motion_state;
    if (!handle->held_out && !motion_state.refuses_pose && HasFiniteBounds(rigid)) {
        world.addRigidBody(&rigid, group, mask);
        return;
    }
    if (handle->held_out) return;
    handle->held_out = true;
    handle->held_out_layer = CollisionLayerOfGroup(group);
    // A pose that was refused has been reported when it was read.
    if (!motion_state.refuses_pose) {
        WarnAboutNode(
            "Bullet: Rigid body on node '%1' (uid: %2) is kept out of the world: its bounds are "
            "not finite",
            node);
    }
}

void PhysicSystem::RebuildRigidBodyShape(core::RigidBody* body) {
    const bool was_held_out = body->handle && body->handle->held_out;
    RebuildCompound(body, shape_cache, *world.get());
    if (was_held_out || !body->handle || !body->handle->held_out) return;
    held_out_bodies.push_back(body);
    // A constraint must not hold a body that is out of the world.
    UntieJointsOf(*body->handle->body);
}

}  // namespace qx::bullet
