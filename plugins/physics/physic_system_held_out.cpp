// Bodies kept out of the world because their pose or bounds were not finite
// (see value_checks.h): each commit lets those whose values are finite again
// rejoin the world.
#include "plugins/physics/collision_filter.h"
#include "plugins/physics/physic_system.h"
#include "plugins/physics/value_checks.h"

namespace qx::bullet {

namespace {

// A body outside the world is not simulated: its node holds its pose.
bool TakeFinitePoseOfNode(btRigidBody& body, PhysicSystemMotionState& motion_state) {
    btTransform pose = body.getWorldTransform();
    motion_state.ReadNodePose(pose);
    if (!IsFinite(pose)) return false;
    motion_state.refuses_pose = false;
    body.setCenterOfMassTransform(pose);
    return true;
}

}  // namespace

void PhysicSystem::RejoinHeldOutBodies() {
    u32 still_out = 0;
    for (u32 i = 0; i < held_out_bodies.size(); ++i) {
        core::RigidBody* body = held_out_bodies[i];
        RigidBodyHandle& handle = *body->handle;
        btRigidBody& bullet_body = *handle.body;
        if (!TakeFinitePoseOfNode(bullet_body, *handle.motion_state) ||
            !HasFiniteBounds(bullet_body)) {
            held_out_bodies[still_out++] = body;
            continue;
        }
        handle.held_out = false;
        const CollisionFilter filter = CollisionFilterOfLayer(handle.held_out_layer, layer_masks);
        world->addRigidBody(&bullet_body, filter.group, filter.mask);
    }
    while (held_out_bodies.size() > still_out) held_out_bodies.erase(held_out_bodies.size() - 1);
}

}  // namespace qx::bullet
