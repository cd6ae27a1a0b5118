/*
 * Ties each bound transform to one matrix in `worlds` through the index stored in the transform.
 * Adding appends the matrix, and ApplyPending later overwrites it from the queued records. Removal
 * and application both check `system` first, so a transform bound elsewhere is left alone.
 */
#include "host/lib/host_transforms.h"

#include "foundation/math/matrix.h"

namespace qx::host {

SceneTransform::SceneTransform(const Vector3& local_position, const Vector3& local_rotation,
                               const Vector3& local_scale) {
    position = local_position;
    rotation = local_rotation;
    scale = local_scale;
}

const string& SceneTransform::GetTypeName() const {
    static const string type_name("Transform");
    return type_name;
}

SceneTransformSystem::SceneTransformSystem(const char* name) : name_(name) {}

const string& SceneTransformSystem::GetName() const { return name_; }

void SceneTransformSystem::AddComponent(core::Component* component) {
    // The static_cast below relies on this type name comparison alone.
    if (!component || component->system || component->GetTypeName() != "Transform") return;
    auto* transform = static_cast<core::Transform*>(component);
    const u32 before = worlds.count;
    worlds.push_back(
        Matrix4::TransformationMatrix(transform->position, transform->rotation, transform->scale));
    // An unchanged count means nothing was appended, so the transform stays unbound instead of
    // holding an index past the end. With three matrices stored, a successful append gives index
    // 3.
    if (worlds.count == before) return;
    transform->index = before;
    core::SceneSystem::AddComponent(component);
}

void SceneTransformSystem::RemoveComponent(core::Component* component) {
    if (!component || component->system != this) return;
    core::SceneSystem::RemoveComponent(component);
}

void SceneTransformSystem::ApplyPending() {
    for (const PendingWorld& record : pending) {
        core::Transform* transform = record.transform;
        if (!transform || transform->system != this || transform->index >= worlds.count) continue;
        worlds[transform->index] = record.world;
    }
    pending.clear(false);
}

}  // namespace qx::host
