// The settings that the host gave new bodies before they existed, applied by
// the commit once the bodies are in the world.
#include "foundation/log.h"
#include "plugins/physics/bullet_math.h"
#include "plugins/physics/collision_filter.h"
#include "plugins/physics/physic_system.h"
#include "plugins/physics/value_checks.h"

namespace qx::bullet {

namespace {

constexpr int static_flag = btCollisionObject::CF_STATIC_OBJECT;
constexpr int kinematic_flag = btCollisionObject::CF_KINEMATIC_OBJECT;

void LogSwitchedToStatic(const core::Node* node) {
    const string message = AboutNode(
        "Bullet: Rigid body type on node '%1' (uid: %2) has been switched to Static because its "
        "total "
        "mass is 0",
        node);
    debug(message.text(), nullptr);
}

}  // namespace

void PhysicSystem::ApplyNewBodyParameters() {
    for (core::RigidBody* body : created_bodies) {
        if (body->handle) ApplyNewBodyParameters(body, *body->handle);
    }
    created_bodies.clear(true);
}

void PhysicSystem::ApplyNewBodyParameters(core::RigidBody* body, RigidBodyHandle& handle) {
    core::RigidBody::Parameters parameters = body->TakeParameters();
    if (force_sleep != 0) parameters.sleeping = 1;
    if (axis_lock_override != 0) parameters.axis_lock = static_cast<u8>(axis_lock_override & 0xFFu);

    // A value that is not finite is refused, as by the body operations: the
    // body keeps the value Bullet gave it.
    btRigidBody& bullet_body = *handle.body;
    const core::Node* node = body->node;
    const btScalar linear_damping = AcceptFinite(parameters.linear_damping, "Linear damping", node)
                                        ? parameters.linear_damping
                                        : bullet_body.getLinearDamping();
    const btScalar angular_damping =
        AcceptFinite(parameters.angular_damping, "Angular damping", node)
            ? parameters.angular_damping
            : bullet_body.getAngularDamping();
    bullet_body.setDamping(linear_damping, angular_damping);
    // The first friction is not used.
    if (AcceptFinite(parameters.second_friction, "Friction", node)) {
        bullet_body.setFriction(parameters.second_friction);
    }
    if (AcceptFinite(parameters.restitution, "Restitution", node)) {
        bullet_body.setRestitution(parameters.restitution);
    }
    ApplyInitialBodyType(body, handle, parameters.body_type);

    // A static body keeps the state the world gave it.
    if (!(bullet_body.getCollisionFlags() & static_flag))
        SetSleeping(body, parameters.sleeping != 0);

    // The lock comes first, so that a locked axis takes no part of the
    // initial motion. None of these wakes the body.
    SetAxisLock(body, parameters.axis_lock);
    const btVector3 force = ToBtVector3(parameters.force);
    const btVector3 impulse = ToBtVector3(parameters.impulse);
    const btVector3 torque = ToBtVector3(parameters.torque);
    if (AcceptFinite(force, "Force", node)) bullet_body.applyCentralForce(force);
    if (AcceptFinite(impulse, "Impulse", node)) bullet_body.applyCentralImpulse(impulse);
    if (AcceptFinite(torque, "Torque", node)) bullet_body.applyTorque(torque);

    if (btBroadphaseProxy* proxy = bullet_body.getBroadphaseHandle()) {
        const CollisionFilter filter =
            CollisionFilterOfLayer(parameters.collision_layer, layer_masks);
        proxy->m_collisionFilterGroup = filter.group;
        proxy->m_collisionFilterMask = filter.mask;
    } else if (handle.held_out) {
        handle.held_out_layer = parameters.collision_layer;
    }
}

void PhysicSystem::ApplyInitialBodyType(core::RigidBody* body, RigidBodyHandle& handle,
                                        i32 body_type) {
    btRigidBody& bullet_body = *handle.body;
    const int flags = bullet_body.getCollisionFlags();
    switch (static_cast<core::RigidBodyType>(body_type)) {
        case core::RigidBodyType::Dynamic:
            // The static flag here means the collisions weigh nothing.
            if (flags & static_flag) {
                LogSwitchedToStatic(body->node);
            } else {
                bullet_body.setCollisionFlags(flags & ~(static_flag | kinematic_flag));
            }
            return;
        case core::RigidBodyType::Kinematic:
            // Without its static flag, with the kinematic one, and weightless.
            ApplyTypeFlags(handle, kinematic_flag);
            return;
        case core::RigidBodyType::Static:
            // Without its kinematic flag, with the static one, and weightless.
            ApplyTypeFlags(handle, static_flag);
            return;
        default:
            return;  // not a body type: the flags stay as they are
    }
}

}  // namespace qx::bullet
