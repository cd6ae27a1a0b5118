/*
 * Carries poses between a node's transform and Bullet's centre-of-mass frame; reading, writing and
 * rebasing all convert through the same offset.
 */
#include "plugins/physics/motion_state.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "core/scene_node.h"
#include "core/transform.h"
#include "plugins/physics/bullet_math.h"

namespace qx::bullet {

PhysicSystemMotionState::PhysicSystemMotionState(core::Node* node) : offset(btTransform::getIdentity()), node(node) {}

void PhysicSystemMotionState::getWorldTransform(btTransform& world) const {
    const core::Transform* transform = node ? node->GetTransform() : nullptr;
    if (!transform) return;
    // With offset a shift of (0, -1, 0) and the node at the origin, the body is placed at (0, 1,
    // 0).
    world = ToTransform(transform->GetWorld()) * offset.inverse();
}

void PhysicSystemMotionState::setWorldTransform(const btTransform& world) {
    core::Transform* transform = node ? node->GetTransform() : nullptr;
    if (!transform || !transform->system) return;
    // A transform's system is always the transform system that owns it.
    auto* owner = static_cast<core::TransformSystem*>(transform->system);
    owner->SetWorld(transform, ToMatrix4(world * offset));
}

void PhysicSystemMotionState::Rebase(btRigidBody& body, const btTransform& new_offset) {
    // Uses the old offset, so it has to come before the assignment below; otherwise the node's
    // pose would shift.
    const btTransform node_pose = body.getWorldTransform() * offset;
    offset = new_offset;
    body.setCenterOfMassTransform(node_pose * new_offset.inverse());
}

}  // namespace qx::bullet
