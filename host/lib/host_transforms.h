#pragma once
// The reference host's transforms and transform system. The system keeps one
// world matrix per transform it owns; the physics update appends the matrices
// of moved bodies to its pending list, and the host applies that list between
// frames (ApplyPending), while no physics task runs.
#include "core/component.h"
#include "core/transform.h"
#include "foundation/math/vector.h"

namespace qx::host {

class SceneTransform final : public core::Transform {
public:
    explicit SceneTransform(const Vector3& position = {}, const Vector3& rotation = {},
                            const Vector3& scale = {1.0f, 1.0f, 1.0f});
    const string& GetTypeName() const override;  // "Transform"
};

class SceneTransformSystem final : public core::TransformSystem {
public:
    explicit SceneTransformSystem(const char* name = "Transform");

    const string& GetName() const override;

    // Takes a transform that belongs to no system: binds it, gives it a world
    // matrix (its local matrix) at the end of `worlds` and records that
    // element index. Anything else is ignored.
    void AddComponent(core::Component* component) override;
    // Unbinds one of this system's transforms. Its world element stays where
    // it is, so the indices of the other transforms remain valid.
    void RemoveComponent(core::Component* component) override;

    // Writes each pending matrix into its transform's world element, in the
    // order queued (the last one for a transform wins), then empties the list
    // and keeps its storage. Records of transforms that no longer belong to
    // this system, or whose element does not exist, are dropped.
    void ApplyPending();

private:
    string name_;
};

}  // namespace qx::host
