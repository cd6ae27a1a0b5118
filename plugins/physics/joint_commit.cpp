// The commit's joint steps. They run after the bodies of the same commit have
// been created and rebuilt, so a joint added together with its bodies finds
// them; each empties its change list once it has been consumed.
#include "plugins/physics/constraint_removal.h"
#include "plugins/physics/joint_builder.h"
#include "plugins/physics/physic_system.h"
#include "plugins/physics/value_checks.h"

namespace qx::bullet {

namespace {

// Takes the handle's constraint, if any, out of the world and deletes it.
void DropConstraint(btDiscreteDynamicsWorld& world, JointHandle& handle) {
    if (!handle.constraint) return;
    world.removeConstraint(handle.constraint.get());
    handle.constraint = nullptr;
}

// Lists the joint as waiting; its handle says so only once it is on the list.
void ListAsWaiting(vector<core::Joint*>& waiting_joints, core::Joint* joint, JointHandle& handle) {
    const u32 before = waiting_joints.size();
    waiting_joints.push_back(joint);
    handle.waiting = waiting_joints.size() != before;
}

// Builds the joint's constraint and puts it into the world.
void AddConstraint(btDiscreteDynamicsWorld& world, const core::Joint& joint) {
    JointHandle* handle = joint.handle;
    const shared_ptr<core::Node> connected = joint.connected;  // held while the joint is built
    btTypedConstraint* constraint = BuildJointConstraint(joint);
    handle->constraint = constraint;
    if (!constraint) return;
    // Lets the deletion of either body find the joint and clear it.
    constraint->setUserConstraintPtr(handle);
    // The linked bodies still collide with each other.
    world.addConstraint(constraint, false);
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
        TieJoint(joint);
    }
    dirty_joints.clear(true);
}

void PhysicSystem::TieJoint(core::Joint* joint) {
    JointHandle* handle = joint->handle;
    if (!JointEndsAreFinite(*joint)) {
        if (handle->waiting) return;
        ListAsWaiting(waiting_joints, joint, *handle);
        WarnAboutNode("Bullet: Joint on node '%1' (uid: %2) waits for finite values at its ends",
                      joint->node);
        return;
    }
    handle->waiting = false;  // a listed joint leaves the list at the next retry
    AddConstraint(*world, *joint);
}

void PhysicSystem::UntieJointsOf(const btRigidBody& body) {
    const auto on_body = [&body](const btRigidBody& end) { return &end == &body; };
    RemoveConstraintsOn(*world, on_body, [this](JointHandle& owner) {
        if (owner.waiting) return;
        core::Component* joint = handled_components[owner.registry_index].component;
        ListAsWaiting(waiting_joints, static_cast<core::Joint*>(joint), owner);
    });
}

void PhysicSystem::TieWaitingJoints() {
    u32 still_waiting = 0;
    for (u32 i = 0; i < waiting_joints.size(); ++i) {
        core::Joint* joint = waiting_joints[i];
        if (!joint->handle->waiting) continue;  // tied since it was listed
        if (!JointEndsAreFinite(*joint)) {
            waiting_joints[still_waiting++] = joint;
            continue;
        }
        // Its ends were just found finite: tied here without a second check.
        joint->handle->waiting = false;
        if (joint->node && joint->connected) AddConstraint(*world, *joint);
    }
    while (waiting_joints.size() > still_waiting) waiting_joints.erase(waiting_joints.size() - 1);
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
