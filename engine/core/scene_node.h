#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// The host's scene objects as the physics code reads them: the node that
// carries components, and the geometry behind convex and mesh collisions. The
// host builds, owns and destroys them (its own classes derive from these);
// the plug-in reads the fields below and never changes them.
#include "core/component.h"
#include "cstl/array"
#include "cstl/indexed_vector"
#include "cstl/vector"
#include "foundation/math/vector.h"
#include "foundation/shared_object.h"
#include "foundation/string.h"

namespace qx::core {

class RigidBody;
class Transform;

class Node : public shared_object {
public:
    // The component table holds one reference per component.
    using ComponentTable = indexed_vector<Component*, shared_ptr_ownership_policy<Component*>>;

    static constexpr u8 no_transform = 0xFF;

    // The node's transform: element `transform_slot` of the component table,
    // taken as a transform without a check. Null when the slot is no_transform
    // or lies past the end of the table.
    Transform* GetTransform() const;

    // The first component of kind T in element order, compared by registry
    // type; null when there is none. Defined for RigidBody: it only reads the
    // registry, so the commit may call it on a worker thread.
    template <typename T>
    T* GetComponent() const;

    // Shared layout, in this order.
    u32 uid = 0;
    string name;
    ComponentTable components;         // walked in element order
    u8 transform_slot = no_transform;  // element index of the transform in `components`
};

template <>
RigidBody* Node::GetComponent<RigidBody>() const;

class CoreGeometry : public shared_object {
public:
    struct Polygon {
        u8 vertex_count = 0;
        u8 material = 0;         // index into material_names
        u32* binding = nullptr;  // vertex_count indices into vertices
    };

    // Shared layout, in this order.
    string name;  // the resource name
    array<Vector3> vertices;
    array<Polygon> polygons;
    array<string> material_names;
};

QX_LAYOUT_CHECKS_BEGIN
static_assert(offsetof(Node, uid) == 24 && offsetof(Node, name) == 32);
static_assert(offsetof(Node, components) == 56 && offsetof(Node, transform_slot) == 88);
static_assert(offsetof(CoreGeometry, name) == 24, "directly after the shared-object header");
static_assert(offsetof(CoreGeometry, vertices) == 48 && offsetof(CoreGeometry, polygons) == 64);
static_assert(offsetof(CoreGeometry, material_names) == 80);
static_assert(sizeof(CoreGeometry::Polygon) == 16 && offsetof(CoreGeometry::Polygon, binding) == 8);
QX_LAYOUT_CHECKS_END

}  // namespace qx::core
