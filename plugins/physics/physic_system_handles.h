#pragma once
// The records that tie components to the Bullet objects behind them, one
// behind each component's opaque `handle`. The physics system makes and frees
// them, only inside its commit task (and when it is destroyed): a component
// has a handle from the commit after its addition until the commit after its
// removal.
#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btVector3.h>

#include "core/rigid_body.h"
#include "foundation/owning_ptr.h"
#include "foundation/types.h"
#include "plugins/physics/motion_state.h"

namespace qx::bullet {

// Where a component's handle sits in the system's list of components that
// have one (kept so that a system destroyed with components still bound can
// free what they hold).
inline constexpr u32 unregistered = 0xFFFFFFFFu;

// Behind core::RigidBody::handle. Always holds a body and a motion state.
struct RigidBodyHandle {
    owning_ptr<btRigidBody> body;
    owning_ptr<PhysicSystemMotionState> motion_state;
    owning_ptr<btCompoundShape> compound;  // null until the first rebuild
    // Destruction deletes the compound, then the motion state, then the body
    // (members go in reverse order); the body is out of the world by then.

    // The total mass and principal inertia of the collisions, from the last
    // rebuild. Bullet sees them only while the body is dynamic.
    btScalar mass = 0;
    btVector3 inertia{0, 0, 0};
    // Kinematic or Static by the body type: Bullet sees mass 0 whatever the
    // collisions weigh.
    bool massless_type = false;
    u32 rebuilt_in_commit = 0;  // serial of the commit that last rebuilt the shape
    // Kept out of the world because its pose or bounds were not finite; it
    // takes the collision layer with it when it rejoins.
    bool held_out = false;
    u8 held_out_layer = 0;
    u32 registry_index = unregistered;
};

// Behind core::Collision::handle.
struct CollisionHandle {
    // Box, sphere and capsule shapes are owned by the handle; convex-hull and
    // triangle-mesh shapes belong to the shape cache and are only referred to.
    btCollisionShape* shape = nullptr;  // null until a rebuild gives it one
    // The rigid body whose compound holds `shape`, set by the rebuild. When
    // the collision goes, that body is rebuilt before its shape is deleted.
    // No reference: the host's count of the body stays its own. Cleared when
    // that body's handle is freed, so a body named here always has a handle.
    core::RigidBody* body = nullptr;
    u32 registry_index = unregistered;

    ~CollisionHandle() {
        if (OwnsShape()) delete shape;
    }

    bool OwnsShape() const { return shape && OwnsShapeOfType(shape->getShapeType()); }
    static bool OwnsShapeOfType(int shape_type) {
        return shape_type == BOX_SHAPE_PROXYTYPE || shape_type == SPHERE_SHAPE_PROXYTYPE ||
               shape_type == CAPSULE_SHAPE_PROXYTYPE;
    }
};

// Behind core::Joint::handle. The constraint, while there is one, is in the
// world and carries this handle as its user constraint pointer.
struct JointHandle {
    owning_ptr<btTypedConstraint> constraint;  // null until the joint's constraint is built
    // Its ends were not finite (JointEndsAreFinite): it has no constraint and
    // is tied once they are.
    bool waiting = false;
    u32 registry_index = unregistered;
};

// The joint handle that owns a constraint, or null (Bullet's default user
// constraint pointer is (void*)-1).
inline JointHandle* JointHandleOf(const btTypedConstraint& constraint) {
    void* owner = const_cast<btTypedConstraint&>(constraint).getUserConstraintPtr();
    return owner == reinterpret_cast<void*>(-1) ? nullptr : static_cast<JointHandle*>(owner);
}

}  // namespace qx::bullet
