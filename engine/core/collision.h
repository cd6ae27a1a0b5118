#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// qx::core::Collision and its five shapes. The collisions of a node together
// make up the shape of that node's rigid body; each carries its share of the
// body's mass and its placement in the node's frame.
#include "core/component.h"
#include "core/scene_node.h"
#include "foundation/math/matrix.h"
#include "foundation/math/vector.h"

namespace qx::bullet {
struct CollisionHandle;
}

namespace qx::core {

class Collision : public Component {
public:
    // Shared layout, after the component fields.
    f32 mass = 1.0f;                            // this shape's share of the body's mass
    Matrix4 local;                              // placement in the node's frame
    bullet::CollisionHandle* handle = nullptr;  // the physics system's; never freed here

protected:
    // Registers "qx::core::Collision" and points `type` at it; the shape's
    // constructor then replaces `type` with its own entry.
    Collision();
};

class BoxCollision : public Collision {
public:
    BoxCollision();
    const string& GetTypeName() const override;  // "BoxCollision"

    Vector3 size{1.0f, 1.0f, 1.0f};  // full extents along X, Y, Z
};

class SphereCollision : public Collision {
public:
    SphereCollision();
    const string& GetTypeName() const override;  // "SphereCollision"

    f32 radius = 0.5f;
};

class CapsuleCollision : public Collision {
public:
    CapsuleCollision();
    const string& GetTypeName() const override;  // "CapsuleCollision"

    f32 length = 1.0f;  // tip to tip, along X
    f32 radius = 0.5f;
};

class ConvexCollision : public Collision {
public:
    ConvexCollision();
    ~ConvexCollision() override;                 // releases the geometry
    const string& GetTypeName() const override;  // "ConvexCollision"

    shared_ptr<CoreGeometry> geometry;  // the hull's points
};

class MeshCollision : public Collision {
public:
    MeshCollision();
    ~MeshCollision() override;                   // releases the geometry
    const string& GetTypeName() const override;  // "MeshCollision"

    shared_ptr<CoreGeometry> geometry;  // the triangle mesh
};

// True when the component's short name is one of the five collision names,
// tested in the order box, sphere, capsule, convex, mesh (one GetTypeName call
// per name tested, stopping at the first match). Null is no collision.
bool IsCollision(const Component* component);

QX_LAYOUT_CHECKS_BEGIN
static_assert(offsetof(Collision, mass) == 68 && offsetof(Collision, local) == 72);
static_assert(offsetof(Collision, handle) == 120);
static_assert(offsetof(BoxCollision, size) == 128 && offsetof(SphereCollision, radius) == 128);
static_assert(offsetof(CapsuleCollision, length) == 128 &&
              offsetof(CapsuleCollision, radius) == 132);
static_assert(offsetof(ConvexCollision, geometry) == 128 &&
              offsetof(MeshCollision, geometry) == 128);
QX_LAYOUT_CHECKS_END

}  // namespace qx::core
