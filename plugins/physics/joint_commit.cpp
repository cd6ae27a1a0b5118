// The commit's joint steps. They run after the bodies of the same commit have
// been created and rebuilt, so a joint added together with its bodies finds
// them; each empties its change list once it has been consumed.
#include "plugins/physics/joint_builder.h"
#include "plugins/physics/physic_system.h"

namespace qx::bullet {

namespace {

// Takes the handle's constraint, if any, out of the world and deletes it.
void DropConstraint(btDiscreteDynamicsWorld& world, JointHandle& handle) {
    if (!handle.constraint) return;
    world.removeConstraint(handle.constraint.get());
    handle.constraint = nullptr;
}

}  // namespace

void PhysicSystem::CommitAddedJoints() {
    for (core::Joint* joint : created_joints) {
        if (!joint->handle) AttachHandle(joint);
    }
    created_joints.clear(true);
}

void PhysicSystem::CommitChangedJoints() {
    for (core::Joint* joint : dirty_joints) {
        JointHandle* handle = joint->handle;
        if (!handle) continue;
        // A joint that is built again (changed, or added back while its
        // removal was pending) must not leave its old constraint in the world.
        DropConstraint(*world, *handle);
        if (!joint->node || !joint->connected) continue;
        const shared_ptr<core::Node> connected = joint->connected;  // held while the joint is built
        btTypedConstraint* constraint = BuildJointConstraint(*joint);
        handle->constraint = constraint;
        if (!constraint) continue;
        // Lets the deletion of either body find the joint and clear it.
        constraint->setUserConstraintPtr(handle);
        // The linked bodies still collide with each other.
        world->addConstraint(constraint, false);
    }
    dirty_joints.clear(true);
}

void PhysicSystem::CommitRemovedJoints() {
    for (core::Joint* joint : deleted_joints) {
        if (!joint->handle) continue;
        DropConstraint(*world, *joint->handle);
        FreeHandle(joint);
    }
    deleted_joints.clear(true);
}

}  // namespace qx::bullet
