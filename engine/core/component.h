#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// qx::core::Component: what the host attaches to a scene node to give it
// behaviour. Physics components (rigid body, collisions, joints) are made by
// the plug-in's factory; the host's own components (transforms) share the
// base. The host reads and writes these fields in place, so the layout is
// shared: {shared-object header, type, commit_queue, system, host_value, node,
// flags}.
//
// Host rule: a component's `node` does not change while the component is bound
// to a system, nor while its removal from a physics system is still pending
// (until the commit after RemoveComponent). The physics system finds a
// collision's rigid body, and the simulation's motion state finds its node,
// through that pointer.
#include <cstddef>

#include "core/layout_checks.h"
#include "foundation/shared_object.h"
#include "foundation/string.h"
#include "foundation/type_registry.h"
#include "foundation/types.h"

namespace qx {
class call_queue_mt;
}

namespace qx::core {

class Node;
class SceneSystem;

// The body kinds. Fields and operations carry them as plain i32 values.
enum class RigidBodyType : i32 {
    Dynamic = 0,
    Kinematic = 1,
    Static = 2,
};

// The bits of a u8 set of axes whose motion is locked; a D6 joint's limit
// flags name the limited axes with the same bits.
struct AxisLock {
    static constexpr u8 LinearX = 1;
    static constexpr u8 LinearY = 2;
    static constexpr u8 LinearZ = 4;
    static constexpr u8 AngularX = 8;
    static constexpr u8 AngularY = 16;
    static constexpr u8 AngularZ = 32;
};

class Component : public shared_object {
public:
    // Bit 0 and bit 1 set, bit 2 clear; the bits are the host's.
    static constexpr u8 default_flags = 0x03;

    // Points the component at system and at its commit queue, or clears both
    // when system is null. The only writer of `system` and `commit_queue`.
    static void SetSystem(Component* component, SceneSystem* system);

    // Queries the host makes of every component; this plug-in only provides
    // the neutral answers.
    virtual u64 HostQueryA();
    virtual u64 HostQueryB();
    virtual bool HostQueryFlag();

    // The kind's short name ("RigidBody", "BoxCollision", ...): one string per
    // kind, made at the first call and kept until the module unloads. The
    // physics system tells kinds apart by this name alone.
    virtual const string& GetTypeName() const = 0;

    // Shared layout, in this order.
    Type* type = nullptr;                   // the concrete class's registry entry; not owned
    call_queue_mt* commit_queue = nullptr;  // of the bound system; null while unbound
    SceneSystem* system = nullptr;          // null while unbound
    u64 host_value = 0;                     // the host's
    Node* node = nullptr;                   // set by the host; no reference held
    u8 flags = default_flags;               // the host's

protected:
    Component() = default;
};

// The registry entry of a full class name ("qx::core::RigidBody"), made if
// missing. Null while the module has no "TypeRegistry" service: an object
// made before PluginLoad has no type rather than reading through null.
Type* GetOrCreateRegistryType(const char* key);
// The entry of a full class name without ever adding one, so that it is safe
// on a worker thread, where the registry must not change; null when absent.
Type* FindRegistryType(const char* key);

QX_LAYOUT_CHECKS_BEGIN
static_assert(offsetof(Component, type) == 24, "directly after the shared-object header");
static_assert(offsetof(Component, commit_queue) == 32 && offsetof(Component, system) == 40);
static_assert(offsetof(Component, host_value) == 48 && offsetof(Component, node) == 56);
static_assert(offsetof(Component, flags) == 64);
QX_LAYOUT_CHECKS_END

}  // namespace qx::core
