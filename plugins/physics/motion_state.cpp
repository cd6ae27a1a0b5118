/*
 * Carries poses between a scene node and its Bullet body through one shared offset. Reads must
 * pass a finiteness check before Bullet sees them. Rebase changes offset and body together, so
 * both directions still agree.
 */
#include "plugins/physics/motion_state.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "core/scene_node.h"
#include "core/transform.h"
#include "plugins/physics/bullet_math.h"
#include "plugins/physics/value_checks.h"

namespace qx::bullet {

PhysicSystemMotionState::PhysicSystemMotionState(core::Node* node)
    : offset(btTransform::getIdentity()), node(node) {}

bool PhysicSystemMotionState::ReadNodePose(btTransform& pose) const {
    const core::Transform* transform = node ? node->GetTransform() : nullptr;
    if (!transform) return false;
    // Without rotation, a node at y = 5 and an offset of -1 put the body at y = 6.
    pose = ToTransform(transform->GetWorld()) * offset.inverse();
    return true;
}

void PhysicSystemMotionState::getWorldTransform(btTransform& world) const {
    btTransform pose;
    if (!ReadNodePose(pose)) return;
    if (IsFinite(pose)) {
        world = pose;
        refuses_pose = false;
    } else if (!refuses_pose) {
        // Latched so a lasting bad pose warns once; a finite read re-arms it.
        refuses_pose = true;
        WarnAboutNode(
            "Bullet: World transform of node '%1' (uid: %2) is not finite; its rigid body waits "
            "for a finite one",
            node);
    }
}

void PhysicSystemMotionState::setWorldTransform(const btTransform& world) {
    core::Transform* transform = node ? node->GetTransform() : nullptr;
    if (!transform || !transform->system) return;
    // A transform's system is always the transform system that owns it.
    auto* owner = static_cast<core::TransformSystem*>(transform->system);
    owner->SetWorld(transform, ToMatrix4(world * offset));
}

void PhysicSystemMotionState::Rebase(btRigidBody& body, const btTransform& new_offset) {
    // Needs the old offset, so it comes before the assignment: body 6 with offset -1 gives node 5,
    // and new offset -2 then puts the body at 7.
    const btTransform node_pose = body.getWorldTransform() * offset;
    offset = new_offset;
    body.setCenterOfMassTransform(node_pose * new_offset.inverse());
}

}  // namespace qx::bullet
