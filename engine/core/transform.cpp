/*
 * Resolves a node's transform by slot, reads world matrices from the owning system's table and
 * queues replacements beside it.
 */
#include "core/transform.h"

#include "core/scene_node.h"

namespace qx::core {

Transform* Node::GetTransform() const {
    if (transform_slot == no_transform || transform_slot >= components.count) return nullptr;
    return static_cast<Transform*>(components[transform_slot]);
}

Matrix4 Transform::GetWorld() const {
    if (system) {
        const auto* owner = static_cast<const TransformSystem*>(system);
        if (index < owner->worlds.count) return owner->worlds[index];
    }
    return Matrix4::TransformationMatrix(position, rotation, scale);
}

void TransformSystem::SetWorld(Transform* transform, const Matrix4& world) {
    // `worlds` stays untouched here, so GetWorld returns the old matrix until the host applies
    // this entry.
    pending.push_back(PendingWorld{transform, world});
}

}  // namespace qx::core
