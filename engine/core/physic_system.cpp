#include "core/physic_system.h"

namespace qx::core {

namespace {

bool IsJoint(const Component* component) {
    const string& name = component->GetTypeName();
    return name == "SphericalJoint" || name == "D6Joint";
}

bool IsRigidBody(const Component* component) { return component->GetTypeName() == "RigidBody"; }

}  // namespace

IPhysicSystem::IPhysicSystem() {
    type = GetOrCreateRegistryType("qx::core::IPhysicSystem");
    for (u32 layer = 0; layer < layer_count; ++layer) {
        layer_masks[layer] |= static_cast<u8>(1u << layer);
        OnCollisionLayerMasksChanged();
    }
}

const string& IPhysicSystem::GetName() const {
    static const string name("Physic");
    return name;
}

void IPhysicSystem::OnCollisionLayerMasksChanged() {}

void IPhysicSystem::SetFixedTimestep(const float& value) { fixed_timestep = value; }

void IPhysicSystem::DirtyBodyOf(Collision* collision) {
    if (!collision->node) return;
    RigidBody* body = collision->node->GetComponent<RigidBody>();
    if (body) membership_.dirty_bodies.Append(dirty_bodies, body);
}

void IPhysicSystem::AddComponent(Component* component) {
    if (!component || component->system) return;
    // A component whose removal is still pending (it reached the simulation,
    // was removed and comes back before the next commit) keeps its simulation
    // objects: its removal is cancelled and it is rebuilt in place, instead
    // of being both deleted and created by one commit.
    if (IsRigidBody(component)) {
        auto* body = static_cast<RigidBody*>(component);
        if (membership_.deleted_bodies.Contains(deleted_bodies, body)) {
            membership_.dirty_bodies.Append(dirty_bodies, body);
            membership_.deleted_bodies.Erase(deleted_bodies, body);
        } else {
            membership_.created_bodies.Append(created_bodies, body);
            membership_.dirty_bodies.Append(dirty_bodies, body);
        }
    } else if (IsCollision(component)) {
        auto* collision = static_cast<Collision*>(component);
        if (!membership_.deleted_collisions.Erase(deleted_collisions, collision)) {
            membership_.created_collisions.Append(created_collisions, collision);
        }
        DirtyBodyOf(collision);
    } else if (IsJoint(component)) {
        auto* joint = static_cast<Joint*>(component);
        if (membership_.deleted_joints.Contains(deleted_joints, joint)) {
            membership_.dirty_joints.Append(dirty_joints, joint);
            membership_.deleted_joints.Erase(deleted_joints, joint);
        } else {
            membership_.created_joints.Append(created_joints, joint);
            membership_.dirty_joints.Append(dirty_joints, joint);
        }
    } else {
        return;  // not a physics component: it stays unbound
    }
    SceneSystem::AddComponent(component);
}

void IPhysicSystem::RemoveComponent(Component* component) {
    if (!component || component->system != this) return;
    // The dirty lists are left alone: an entry that never reached the
    // simulation has no handle, and the commit skips it.
    if (IsRigidBody(component)) {
        auto* body = static_cast<RigidBody*>(component);
        if (!membership_.created_bodies.Erase(created_bodies, body)) {
            membership_.deleted_bodies.Append(deleted_bodies, body);
        }
    } else if (IsCollision(component)) {
        auto* collision = static_cast<Collision*>(component);
        if (!membership_.created_collisions.Erase(created_collisions, collision)) {
            membership_.deleted_collisions.Append(deleted_collisions, collision);
        }
        DirtyBodyOf(collision);
    } else if (IsJoint(component)) {
        auto* joint = static_cast<Joint*>(component);
        if (!membership_.created_joints.Erase(created_joints, joint)) {
            membership_.deleted_joints.Append(deleted_joints, joint);
        }
    } else {
        return;  // not a physics component: it stays bound
    }
    SceneSystem::RemoveComponent(component);
}

}  // namespace qx::core
