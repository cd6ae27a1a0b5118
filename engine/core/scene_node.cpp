#include "core/scene_node.h"

#include "core/rigid_body.h"

namespace qx::core {

template <>
RigidBody* Node::GetComponent<RigidBody>() const {
    // A lookup, never a registration: no rigid body was ever made when the
    // entry is missing, so none can be attached.
    Type* const rigid_body = FindRegistryType("qx::core::RigidBody");
    if (!rigid_body) return nullptr;
    for (u32 i = 0; i < components.count; ++i) {
        Component* component = components[i];
        if (component->type == rigid_body) return static_cast<RigidBody*>(component);
    }
    return nullptr;
}

}  // namespace qx::core
