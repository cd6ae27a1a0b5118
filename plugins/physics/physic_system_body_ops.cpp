// Weak stand-ins for the world and body operations other than the axis lock:
// the module links its sources as a whole archive, so the real definitions,
// once they are part of it, replace these. Until then each body operation
// answers as for a body that does not exist yet and changes nothing.
#include "plugins/physics/bullet_math.h"
#include "plugins/physics/physic_system.h"

namespace qx::bullet {

// The string is a function-local static, built on the first call, so the returned reference stays
// valid after the call returns.
__attribute__((weak)) const string& PhysicSystem::GetImplementationName() const {
    static const string name("Bullet");
    return name;
}

// Gravity is read from the world on each call, so it reflects a SetGravity at once, without
// waiting for a commit.
__attribute__((weak)) Vector3 PhysicSystem::GetGravity() { return ToVector3(world->getGravity()); }
__attribute__((weak)) void PhysicSystem::SetGravity(const Vector3& gravity) { world->setGravity(ToBtVector3(gravity)); }

__attribute__((weak)) bool PhysicSystem::IsSleeping(core::RigidBody*) { return false; }
// ApplyNewBodyParameters calls this for bodies without the static flag; with this definition
// linked, neither the sleeping parameter nor force_sleep has an effect there.
__attribute__((weak)) void PhysicSystem::SetSleeping(core::RigidBody*, const bool&) {}
__attribute__((weak)) Vector3 PhysicSystem::GetAngularVelocity(core::RigidBody*) { return {}; }
__attribute__((weak)) void PhysicSystem::SetAngularVelocity(core::RigidBody*, const Vector3&) {}
__attribute__((weak)) Vector3 PhysicSystem::GetLinearVelocity(core::RigidBody*) { return {}; }
__attribute__((weak)) void PhysicSystem::SetLinearVelocity(core::RigidBody*, const Vector3&) {}
// Not read from Bullet: a new body given linear damping 0.5 by ApplyNewBodyParameters still
// reports 0 here.
__attribute__((weak)) f32 PhysicSystem::GetLinearDamping(core::RigidBody*) { return 0; }
__attribute__((weak)) void PhysicSystem::SetLinearDamping(core::RigidBody*, const float&) {}
__attribute__((weak)) f32 PhysicSystem::GetAngularDamping(core::RigidBody*) { return 0; }
__attribute__((weak)) void PhysicSystem::SetAngularDamping(core::RigidBody*, const float&) {}
__attribute__((weak)) f32 PhysicSystem::GetFriction(core::RigidBody*) { return 0; }
__attribute__((weak)) void PhysicSystem::SetFriction(core::RigidBody*, const float&) {}
__attribute__((weak)) f32 PhysicSystem::GetSecondFriction(core::RigidBody*) { return 0; }
__attribute__((weak)) void PhysicSystem::SetSecondFriction(core::RigidBody*, const float&) {}
__attribute__((weak)) f32 PhysicSystem::GetRestitution(core::RigidBody*) { return 0; }
__attribute__((weak)) void PhysicSystem::SetRestitution(core::RigidBody*, const float&) {}
// The commit sets a new body's type through ApplyInitialBodyType, so a body may be dynamic in
// Bullet while this answers Static.
__attribute__((weak)) i32 PhysicSystem::GetBodyType(core::RigidBody*) { return static_cast<i32>(core::RigidBodyType::Static); }
__attribute__((weak)) void PhysicSystem::SetBodyType(core::RigidBody*, const int&) {}
// As a lock value, 0 means that no axis is locked; it does not follow SetAxisLock, which does
// change the Bullet body.
__attribute__((weak)) u8 PhysicSystem::GetAxisLock(core::RigidBody*) { return 0; }
__attribute__((weak)) u8 PhysicSystem::GetCollisionLayer(core::RigidBody*) { return 0; }
__attribute__((weak)) void PhysicSystem::SetCollisionLayer(core::RigidBody*, const u8&) {}
__attribute__((weak)) void PhysicSystem::ApplyImpulse(core::RigidBody*, const Vector3&) {}
__attribute__((weak)) void PhysicSystem::ApplyForce(core::RigidBody*, const Vector3&) {}
__attribute__((weak)) void PhysicSystem::ApplyTorque(core::RigidBody*, const Vector3&) {}
__attribute__((weak)) void PhysicSystem::ApplyImpulseAtPosition(core::RigidBody*, const Vector3&, const Vector3&) {}
__attribute__((weak)) void PhysicSystem::ApplyForceAtPosition(core::RigidBody*, const Vector3&, const Vector3&) {}
__attribute__((weak)) void PhysicSystem::ResetWorldTransform(core::RigidBody*, const Matrix4&) {}

// Only raises a flag: ReapplyLayerMasks clears it in the next commit and rewrites the proxies
// whose group or mask no longer matches layer_masks, so several changes between two commits cost
// one pass.
__attribute__((weak)) void PhysicSystem::OnCollisionLayerMasksChanged() { layer_masks_dirty = 1; }

}  // namespace qx::bullet
