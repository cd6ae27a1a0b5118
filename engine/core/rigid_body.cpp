#include "core/rigid_body.h"

#include <new>

#include "core/physic_system.h"
#include "cstl/heap_allocator"

namespace qx::core {

RigidBody::RigidBody() { type = GetOrCreateRegistryType("qx::core::RigidBody"); }

RigidBody::~RigidBody() {
    if (pending) {
        pending->~Parameters();
        DefaultHeapAllocator::free(pending);
    }
}

const string& RigidBody::GetTypeName() const {
    static const string name("RigidBody");
    return name;
}

RigidBody::Parameters* RigidBody::GetParameters() {
    if (!pending) {
        // The engine heap, not operator new: no exception leaves the plug-in,
        // and a failure leaves the body without a block.
        if (void* memory = DefaultHeapAllocator::allocate(sizeof(Parameters)))
            pending = ::new (memory) Parameters();
    }
    return pending;
}

RigidBody::Parameters RigidBody::TakeParameters() {
    if (!pending) return Parameters();
    const Parameters taken = *pending;
    pending->~Parameters();
    DefaultHeapAllocator::free(pending);
    pending = nullptr;
    return taken;
}

i32 RigidBody::GetBodyType() {
    // Only a body that exists in the system it is bound to can be asked
    // there: a removed body keeps its handle until the next commit while its
    // system is already null, and a body rebound to another kind of system
    // must not be read through the physics interface.
    if (handle && system && system->type &&
        system->type == FindRegistryType("qx::core::IPhysicSystem")) {
        return static_cast<IPhysicSystem*>(system)->GetBodyType(this);
    }
    const Parameters* parameters = GetParameters();
    return parameters ? parameters->body_type : static_cast<i32>(RigidBodyType::Dynamic);
}

}  // namespace qx::core
