#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// qx::core::RigidBody: the one rigid body of a scene node. Until the physics
// system has created the simulation body, its settings wait in a parameter
// block that the host fills; afterwards they are read and changed through the
// physics interface.
#include "core/component.h"
#include "foundation/math/vector.h"

namespace qx::bullet {
struct RigidBodyHandle;
}

namespace qx::core {

class RigidBody : public Component {
public:
    // Values that take effect once, when the physics system creates the body.
    // A plain record the host reads and writes in place.
    struct Parameters {
        Vector3 vector_a;  // not used by the physics system
        Vector3 vector_b;  // not used by the physics system
        Vector3 force;     // central force applied at creation
        Vector3 impulse;   // central impulse applied at creation
        Vector3 torque;    // torque applied at creation
        f32 friction = 0.5f;
        f32 second_friction = 0.5f;
        f32 linear_damping = 0.0f;
        f32 angular_damping = 0.0f;
        f32 restitution = 0.5f;
        i32 body_type = static_cast<i32>(RigidBodyType::Dynamic);
        u8 sleeping = 0;         // non-zero: created asleep
        u8 axis_lock = 0;        // AxisLock bits
        u8 collision_layer = 0;  // 0 to 7
    };

    // Registers "qx::core::RigidBody"; no handle, no parameter block.
    RigidBody();
    // Frees the parameter block. The handle belongs to the physics system,
    // which deletes it at the commit after the body's removal.
    ~RigidBody() override;

    const string& GetTypeName() const override;  // "RigidBody"

    // The parameter block, made with the defaults when there is none; null
    // only when no memory could be obtained.
    Parameters* GetParameters();
    // A copy of the block (the defaults when there is none); the block is
    // freed and `pending` becomes null.
    Parameters TakeParameters();
    // The live body's type from its physics system once the body exists in
    // it; otherwise the block's (0, Dynamic, when no block can be made).
    i32 GetBodyType();

    // Shared layout, after the component fields.
    bullet::RigidBodyHandle* handle = nullptr;  // the physics system's; never freed here
    Parameters* pending = nullptr;              // owned; null until first requested
};

static_assert(sizeof(RigidBody::Parameters) == 88,
              "host layout: five vectors, five floats, i32, three bytes");
static_assert(offsetof(RigidBody::Parameters, friction) == 60);
static_assert(offsetof(RigidBody::Parameters, body_type) == 80);
static_assert(offsetof(RigidBody::Parameters, collision_layer) == 86);
QX_LAYOUT_CHECKS_BEGIN
static_assert(offsetof(RigidBody, handle) == 72 && offsetof(RigidBody, pending) == 80);
QX_LAYOUT_CHECKS_END

}  // namespace qx::core
