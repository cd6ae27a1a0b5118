/*
 * Turns a mask of locked axes into Bullet's linear and angular factors, writing all six together,
 * so a cleared bit frees its axis again.
 */
#include "plugins/physics/physic_system.h"

namespace qx::bullet {

void PhysicSystem::SetAxisLock(core::RigidBody* body, const u8& axis_lock) {
    if (!body || !body->handle) return;
    // With only the LinearY bit set, the linear factor becomes (1, 0, 1).
    auto factor = [&axis_lock](u8 bit) { return (axis_lock & bit) ? btScalar(0) : btScalar(1); };
    using core::AxisLock;
    btRigidBody& bullet_body = *body->handle->body;
    // setLinearFactor also recomputes the per-axis inverse mass.
    bullet_body.setLinearFactor(
        btVector3(factor(AxisLock::LinearX), factor(AxisLock::LinearY), factor(AxisLock::LinearZ)));
    bullet_body.setAngularFactor(btVector3(factor(AxisLock::AngularX), factor(AxisLock::AngularY),
                                           factor(AxisLock::AngularZ)));
}

}  // namespace qx::bullet
