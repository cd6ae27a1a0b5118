// The world and body operations of the physics interface, straight onto the
// Bullet objects. A rigid body whose handle the commit has not made yet has
// no Bullet body: its queries answer fixed defaults and its changes do
// nothing (what the host set before creation waits in the component's
// parameter block, which these operations never touch).
//
// None of them takes a lock (the host calls them while neither task runs) and
// none wakes a sleeping body, except SetSleeping(false). A value that is not
// finite is refused with a warning (see value_checks.h): the body, or the
// world, stays as it was.
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "foundation/log.h"
#include "plugins/physics/bullet_math.h"
#include "plugins/physics/collision_filter.h"
#include "plugins/physics/physic_system.h"
#include "plugins/physics/value_checks.h"

namespace qx::bullet {

namespace {

btRigidBody* BodyOf(const core::RigidBody* component) {
    return component && component->handle ? component->handle->body.get() : nullptr;
}

constexpr int static_flag = btCollisionObject::CF_STATIC_OBJECT;
constexpr int kinematic_flag = btCollisionObject::CF_KINEMATIC_OBJECT;

}  // namespace

const string& PhysicSystem::GetImplementationName() const {
    static const string name("Bullet");
    return name;
}

Vector3 PhysicSystem::GetGravity() { return ToVector3(world->getGravity()); }

void PhysicSystem::SetGravity(const Vector3& gravity) {
    const btVector3 value = ToBtVector3(gravity);
    if (!IsFinite(value)) {
        warn("Bullet: Gravity given to the physics world is not finite; it is ignored", nullptr);
        return;
    }
    world->setGravity(value);
}

// --- sleep ------------------------------------------------------------------

bool PhysicSystem::IsSleeping(core::RigidBody* component) {
    const btRigidBody* body = BodyOf(component);
    return body && body->getActivationState() == ISLAND_SLEEPING;
}

void PhysicSystem::SetSleeping(core::RigidBody* component, const bool& sleeping) {
    btRigidBody* body = BodyOf(component);
    if (!body) return;
    if (body->getCollisionFlags() & kinematic_flag) {
        // A kinematic body awake is never deactivated, so that it keeps
        // following its node. Bullet refuses to leave that state again.
        body->setActivationState(sleeping ? ISLAND_SLEEPING : DISABLE_DEACTIVATION);
    } else if (sleeping) {
        body->setActivationState(ISLAND_SLEEPING);
    } else {
        body->activate(false);
    }
}

// --- velocities and dampings --------------------------------------------------

Vector3 PhysicSystem::GetAngularVelocity(core::RigidBody* component) {
    const btRigidBody* body = BodyOf(component);
    return body ? ToVector3(body->getAngularVelocity()) : Vector3{};
}

void PhysicSystem::SetAngularVelocity(core::RigidBody* component, const Vector3& velocity) {
    btRigidBody* body = BodyOf(component);
    const btVector3 value = ToBtVector3(velocity);
    if (!body || !AcceptFinite(value, "Angular velocity", component->node)) return;
    body->setAngularVelocity(value);
}

Vector3 PhysicSystem::GetLinearVelocity(core::RigidBody* component) {
    const btRigidBody* body = BodyOf(component);
    return body ? ToVector3(body->getLinearVelocity()) : Vector3{};
}

void PhysicSystem::SetLinearVelocity(core::RigidBody* component, const Vector3& velocity) {
    btRigidBody* body = BodyOf(component);
    const btVector3 value = ToBtVector3(velocity);
    if (!body || !AcceptFinite(value, "Linear velocity", component->node)) return;
    body->setLinearVelocity(value);
}

// Bullet keeps each damping within 0 to 1.
f32 PhysicSystem::GetLinearDamping(core::RigidBody* component) {
    const btRigidBody* body = BodyOf(component);
    return body ? body->getLinearDamping() : 0.0f;
}

void PhysicSystem::SetLinearDamping(core::RigidBody* component, const float& damping) {
    btRigidBody* body = BodyOf(component);
    if (!body || !AcceptFinite(damping, "Linear damping", component->node)) return;
    body->setDamping(damping, body->getAngularDamping());
}

f32 PhysicSystem::GetAngularDamping(core::RigidBody* component) {
    const btRigidBody* body = BodyOf(component);
    return body ? body->getAngularDamping() : 0.0f;
}

void PhysicSystem::SetAngularDamping(core::RigidBody* component, const float& damping) {
    btRigidBody* body = BodyOf(component);
    if (!body || !AcceptFinite(damping, "Angular damping", component->node)) return;
    body->setDamping(body->getLinearDamping(), damping);
}

// --- surface ----------------------------------------------------------------

// The body has one friction coefficient; both accessors reach it.
f32 PhysicSystem::GetFriction(core::RigidBody* component) {
    const btRigidBody* body = BodyOf(component);
    return body ? body->getFriction() : 0.0f;
}

void PhysicSystem::SetFriction(core::RigidBody* component, const float& friction) {
    btRigidBody* body = BodyOf(component);
    if (!body || !AcceptFinite(friction, "Friction", component->node)) return;
    body->setFriction(friction);
}

f32 PhysicSystem::GetSecondFriction(core::RigidBody* component) { return GetFriction(component); }

void PhysicSystem::SetSecondFriction(core::RigidBody* component, const float& friction) {
    SetFriction(component, friction);
}

f32 PhysicSystem::GetRestitution(core::RigidBody* component) {
    const btRigidBody* body = BodyOf(component);
    return body ? body->getRestitution() : 0.0f;
}

void PhysicSystem::SetRestitution(core::RigidBody* component, const float& restitution) {
    btRigidBody* body = BodyOf(component);
    if (!body || !AcceptFinite(restitution, "Restitution", component->node)) return;
    body->setRestitution(restitution);
}

// --- body type ----------------------------------------------------------------

i32 PhysicSystem::GetBodyType(core::RigidBody* component) {
    const btRigidBody* body = BodyOf(component);
    if (!body) return static_cast<i32>(core::RigidBodyType::Static);
    const int flags = body->getCollisionFlags();
    if (flags & kinematic_flag) return static_cast<i32>(core::RigidBodyType::Kinematic);
    if (flags & static_flag) return static_cast<i32>(core::RigidBodyType::Static);
    return static_cast<i32>(core::RigidBodyType::Dynamic);
}

void PhysicSystem::SetBodyType(core::RigidBody* component, const int& type) {
    btRigidBody* body = BodyOf(component);
    if (!body) return;
    RigidBodyHandle& handle = *component->handle;
    // Bullet's mass follows the type: 0 while kinematic or static (a static
    // body with mass would fall), the collisions' mass and inertia once
    // dynamic. Activation state and layer stay as they are: a body that
    // Bullet's world takes in again as static is put to sleep by it, so its
    // state is given back afterwards.
    const int activation_state = body->getActivationState();
    switch (static_cast<core::RigidBodyType>(type)) {
        case core::RigidBodyType::Dynamic:
            ApplyTypeFlags(handle, 0);
            break;
        case core::RigidBodyType::Kinematic:
            // The static bit stays as it is (a body of mass 0 carries it).
            ApplyTypeFlags(handle, kinematic_flag | (body->getCollisionFlags() & static_flag));
            break;
        case core::RigidBodyType::Static:
            ApplyTypeFlags(handle, static_flag);
            break;
        default:
            return;  // not a body type
    }
    body->forceActivationState(activation_state);
}

// --- axis lock and layer --------------------------------------------------------

u8 PhysicSystem::GetAxisLock(core::RigidBody* component) {
    const btRigidBody* body = BodyOf(component);
    if (!body) return 0;
    const btVector3& linear = body->getLinearFactor();
    const btVector3& angular = body->getAngularFactor();
    u8 bits = 0;
    // Only an exact 0 locks an axis.
    if (linear.x() == 0) bits |= core::AxisLock::LinearX;
    if (linear.y() == 0) bits |= core::AxisLock::LinearY;
    if (linear.z() == 0) bits |= core::AxisLock::LinearZ;
    if (angular.x() == 0) bits |= core::AxisLock::AngularX;
    if (angular.y() == 0) bits |= core::AxisLock::AngularY;
    if (angular.z() == 0) bits |= core::AxisLock::AngularZ;
    return bits;
}

u8 PhysicSystem::GetCollisionLayer(core::RigidBody* component) {
    const btRigidBody* body = BodyOf(component);
    const btBroadphaseProxy* proxy = body ? body->getBroadphaseHandle() : nullptr;
    if (proxy) return CollisionLayerOfGroup(proxy->m_collisionFilterGroup);
    const RigidBodyHandle* handle = component->handle;
    return body && handle->held_out ? CheckedCollisionLayer(handle->held_out_layer) : 0;
}

// There are eight layers: a larger number changes nothing, rather than read
// past the mask table. The proxy is rebuilt in place (the body stays in the
// world) so that pairs are filtered anew.
void PhysicSystem::SetCollisionLayer(core::RigidBody* component, const u8& layer) {
    btRigidBody* body = BodyOf(component);
    if (!body || layer >= collision_layer_count) return;
    // A body kept out of the world takes the layer with it when it rejoins.
    if (!ApplyCollisionLayer(*world, *body, layer, layer_masks) && component->handle->held_out) {
        component->handle->held_out_layer = layer;
    }
}

// --- forces -------------------------------------------------------------------

void PhysicSystem::ApplyImpulse(core::RigidBody* component, const Vector3& impulse) {
    btRigidBody* body = BodyOf(component);
    const btVector3 value = ToBtVector3(impulse);
    if (!body || !AcceptFinite(value, "Impulse", component->node)) return;
    body->applyCentralImpulse(value);
}

void PhysicSystem::ApplyForce(core::RigidBody* component, const Vector3& force) {
    btRigidBody* body = BodyOf(component);
    const btVector3 value = ToBtVector3(force);
    if (!body || !AcceptFinite(value, "Force", component->node)) return;
    body->applyCentralForce(value);
}

// Accumulated for the next step, like a force.
void PhysicSystem::ApplyTorque(core::RigidBody* component, const Vector3& torque) {
    btRigidBody* body = BodyOf(component);
    const btVector3 value = ToBtVector3(torque);
    if (!body || !AcceptFinite(value, "Torque", component->node)) return;
    body->applyTorque(value);
}

// The position is a world point; Bullet wants it relative to the centre of
// mass (the origin of the body's transform), in world axes.
void PhysicSystem::ApplyImpulseAtPosition(core::RigidBody* component, const Vector3& impulse,
                                          const Vector3& position) {
    btRigidBody* body = BodyOf(component);
    const btVector3 value = ToBtVector3(impulse);
    const btVector3 point = ToBtVector3(position);
    if (!body || !AcceptFinite(value, "Impulse", component->node) ||
        !AcceptFinite(point, "Impulse position", component->node)) {
        return;
    }
    body->applyImpulse(value, point - body->getWorldTransform().getOrigin());
}

void PhysicSystem::ApplyForceAtPosition(core::RigidBody* component, const Vector3& force,
                                        const Vector3& position) {
    btRigidBody* body = BodyOf(component);
    const btVector3 value = ToBtVector3(force);
    const btVector3 point = ToBtVector3(position);
    if (!body || !AcceptFinite(value, "Force", component->node) ||
        !AcceptFinite(point, "Force position", component->node)) {
        return;
    }
    body->applyForce(value, point - body->getWorldTransform().getOrigin());
}

// --- placement ----------------------------------------------------------------

// The matrix is the node's world matrix, as everywhere else in the interface:
// the body goes to its centre of mass under that node pose, so the node ends
// up exactly at the matrix. The body is stopped, not woken, and its
// broadphase bounds follow at the next step. A matrix that gives no finite
// pose is refused with a warning: the broadphase would take it.
void PhysicSystem::ResetWorldTransform(core::RigidBody* component, const Matrix4& world_matrix) {
    btRigidBody* body = BodyOf(component);
    if (!body) return;
    const btTransform placed =
        ToTransform(world_matrix) * component->handle->motion_state->offset.inverse();
    if (!IsFinite(placed)) {
        WarnAboutNode(
            "Bullet: World transform given to the rigid body on node '%1' (uid: %2) is not "
            "finite; the body stays where it is",
            component->node);
        return;
    }
    body->setWorldTransform(placed);
    body->setInterpolationWorldTransform(placed);
    const btVector3 zero(0, 0, 0);
    body->setLinearVelocity(zero);
    body->setAngularVelocity(zero);
    body->setInterpolationLinearVelocity(zero);
    body->setInterpolationAngularVelocity(zero);
}

void PhysicSystem::OnCollisionLayerMasksChanged() { layer_masks_dirty = 1; }

}  // namespace qx::bullet
