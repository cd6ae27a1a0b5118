#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// The host's transforms as the physics code uses them. A node's transform
// holds its local placement; the transform system that owns it keeps the
// world matrix. The physics system reads world matrices and appends the
// matrices of moved bodies to the system's pending list, which the host
// applies between frames.
#include "core/component.h"
#include "core/scene_system.h"
#include "cstl/indexed_vector"
#include "cstl/vector"
#include "foundation/math/matrix.h"
#include "foundation/math/vector.h"

namespace qx::core {

// A host component; `system` points at the TransformSystem that owns it, or
// is null when it belongs to none.
class Transform : public Component {
public:
    // The world matrix: element `index` of the owning system's world table;
    // the local matrix (scale, Euler rotation ZXY, translation; no parent)
    // when there is no system or the system has no such element yet.
    Matrix4 GetWorld() const;

    // Shared layout, after the component fields.
    Vector3 position;
    Vector3 rotation;  // Euler angles, radians
    Vector3 scale{1.0f, 1.0f, 1.0f};
    u32 index = 0;  // element index of the world matrix in the system's `worlds`

protected:
    Transform() = default;
};

// A host system; the host names it and applies `pending`.
class TransformSystem : public SceneSystem {
public:
    struct PendingWorld {
        Transform* transform;  // no reference held
        Matrix4 world;
    };

    // Queues world for transform at the end of `pending`, growing the list
    // (2, then doubling, at most 65,536 more at a time) when full. Takes no
    // lock: the host applies the list only while no physics task runs.
    void SetWorld(Transform* transform, const Matrix4& world);

    // Shared layout, directly after the scene-system fields.
    vector<PendingWorld> pending;    // the plug-in only appends
    indexed_vector<Matrix4> worlds;  // at element Transform::index; read only here

protected:
    TransformSystem() = default;
};

static_assert(sizeof(TransformSystem::PendingWorld) == 56);
QX_LAYOUT_CHECKS_BEGIN
static_assert(offsetof(TransformSystem, pending) == sizeof(SceneSystem),
              "directly after the scene-system fields");
static_assert(offsetof(Transform, position) == 68 && offsetof(Transform, rotation) == 80);
static_assert(offsetof(Transform, scale) == 92 && offsetof(Transform, index) == 104);
QX_LAYOUT_CHECKS_END

}  // namespace qx::core
