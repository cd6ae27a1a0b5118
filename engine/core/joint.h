#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// qx::core::Joint and its two kinds: a tie between the rigid body of the own
// node and the rigid body of a connected node (or the world when there is
// none), anchored at a pivot in each body's frame.
#include "core/component.h"
#include "core/scene_node.h"
#include "foundation/math/vector.h"

namespace qx::bullet {
struct JointHandle;
}

namespace qx::core {

class Joint : public Component {
public:
    // Releases the connected node.
    ~Joint() override;

    // Shared layout, after the component fields.
    Vector3 pivot_a;                        // in the frame of the own node's body
    shared_ptr<Node> connected;             // the other node; null by default
    Vector3 pivot_b;                        // in the frame of the connected node's body
    bullet::JointHandle* handle = nullptr;  // the physics system's; never freed here

protected:
    Joint() = default;  // registers nothing: only the two kinds do
};

// A ball joint: the two pivots are held together.
class SphericalJoint : public Joint {
public:
    SphericalJoint();
    const string& GetTypeName() const override;  // "SphericalJoint"
};

// A six-degree-of-freedom joint with optional per-axis limits.
class D6Joint : public Joint {
public:
    struct Limit {
        f32 min = 0.0f;
        f32 max = 0.0f;
    };

    D6Joint();
    const string& GetTypeName() const override;  // "D6Joint"

    // Shared layout, after the joint fields.
    u8 limit_flags = 0;  // AxisLock bits: the axes whose limits apply
    // Linear X, Y, Z, then angular X, Y, Z (radians).
    Limit limits[6];
};

QX_LAYOUT_CHECKS_BEGIN
static_assert(offsetof(Joint, pivot_a) == 68 && offsetof(Joint, connected) == 80);
static_assert(offsetof(Joint, pivot_b) == 88 && offsetof(Joint, handle) == 104);
static_assert(offsetof(D6Joint, limit_flags) == 112 && offsetof(D6Joint, limits) == 116);
static_assert(sizeof(D6Joint::Limit) == 8);
QX_LAYOUT_CHECKS_END

}  // namespace qx::core
