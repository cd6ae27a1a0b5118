#include "core/physic_system.h"

namespace qx::core {

namespace {

template <typename P>
u32 IndexOf(const shared_vector<P>& list, P element) {
    for (u32 i = 0; i < list.size(); ++i) {
        if (list[i] == element) return i;
    }
    return list.size();
}

template <typename P>
bool Contains(const shared_vector<P>& list, P element) {
    return IndexOf(list, element) < list.size();
}

// Adds element at the end, with the list's reference, unless it is listed.
template <typename P>
void Append(shared_vector<P>& list, P element) {
    if (!Contains(list, element)) list.push_back(element);
}

// Takes element out (releasing the list's reference); false when unlisted.
template <typename P>
bool Erase(shared_vector<P>& list, P element) {
    const u32 at = IndexOf(list, element);
    if (at == list.size()) return false;
    list.erase(at);
    return true;
}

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
    if (RigidBody* body = collision->node->GetComponent<RigidBody>()) Append(dirty_bodies, body);
}

void IPhysicSystem::AddComponent(Component* component) {
    if (!component || component->system) return;
    // A component whose removal is still pending (it reached the simulation,
    // was removed and comes back before the next commit) keeps its simulation
    // objects: its removal is cancelled and it is rebuilt in place, instead
    // of being both deleted and created by one commit.
    if (IsRigidBody(component)) {
        auto* body = static_cast<RigidBody*>(component);
        if (Contains(deleted_bodies, body)) {
            Append(dirty_bodies, body);
            Erase(deleted_bodies, body);
        } else {
            Append(created_bodies, body);
            Append(dirty_bodies, body);
        }
    } else if (IsCollision(component)) {
        auto* collision = static_cast<Collision*>(component);
        if (!Erase(deleted_collisions, collision)) Append(created_collisions, collision);
        DirtyBodyOf(collision);
    } else if (IsJoint(component)) {
        auto* joint = static_cast<Joint*>(component);
        if (Contains(deleted_joints, joint)) {
            Append(dirty_joints, joint);
            Erase(deleted_joints, joint);
        } else {
            Append(created_joints, joint);
            Append(dirty_joints, joint);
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
        if (!Erase(created_bodies, body)) Append(deleted_bodies, body);
    } else if (IsCollision(component)) {
        auto* collision = static_cast<Collision*>(component);
        if (!Erase(created_collisions, collision)) Append(deleted_collisions, collision);
        DirtyBodyOf(collision);
    } else if (IsJoint(component)) {
        auto* joint = static_cast<Joint*>(component);
        if (!Erase(created_joints, joint)) Append(deleted_joints, joint);
    } else {
        return;  // not a physics component: it stays bound
    }
    SceneSystem::RemoveComponent(component);
}

}  // namespace qx::core
