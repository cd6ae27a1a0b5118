#include "plugins/physics/physic_system.h"

#include <LinearMath/btIDebugDraw.h>

#include <new>

#include "foundation/log.h"
#include "plugins/physics/bullet_allocator.h"
#include "plugins/physics/bullet_new.h"
#include "plugins/physics/collision_filter.h"

namespace qx::bullet {

PhysicSystem::PhysicSystem() {
    lock.init();
    InstallBulletAllocator();

    // Each part needs the ones before it; the first that cannot be made leaves
    // the system incomplete, and whatever was built is freed again.
    collision_configuration = new (std::nothrow) btDefaultCollisionConfiguration(btDefaultCollisionConstructionInfo());
    if (collision_configuration) dispatcher = new (std::nothrow) btCollisionDispatcher(collision_configuration.get());
    if (dispatcher) broadphase = new (std::nothrow) btDbvtBroadphase();
    if (broadphase) ghost_pair_callback = new (std::nothrow) btGhostPairCallback();
    if (ghost_pair_callback) solver = NewBulletObject<btSequentialImpulseConstraintSolver>();
    if (solver) overlap_filter = new (std::nothrow) CustomFilterCallback();
    if (overlap_filter) {
        world = NewBulletObject<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(), solver.get(),
                                                         collision_configuration.get());
    }
    if (!world) {
        overlap_filter = nullptr;
        solver = nullptr;
        ghost_pair_callback = nullptr;
        broadphase = nullptr;
        dispatcher = nullptr;
        collision_configuration = nullptr;
        return;
    }
    btOverlappingPairCache* pairs = broadphase->getOverlappingPairCache();
    pairs->setInternalGhostPairCallback(ghost_pair_callback.get());
    world->getSolverInfo().m_solverMode = solver_mode;
    world->getBroadphase()->getOverlappingPairCache()->setOverlapFilterCallback(overlap_filter.get());
}

PhysicSystem::~PhysicSystem() {
    debug("Deleting physic system", nullptr);
    btIDebugDraw* drawer = world ? world->getDebugDrawer() : nullptr;
    // The world takes the bodies still in it out of the broadphase as it goes;
    // after that the Bullet objects of components that are still listed can
    // be deleted in any order.
    world = nullptr;
    ReleaseComponents();
    solver = nullptr;
    dispatcher = nullptr;
    collision_configuration = nullptr;
    broadphase = nullptr;
    ghost_pair_callback = nullptr;
    overlap_filter = nullptr;
    delete drawer;
    shape_cache.Clear();
    lock.destroy();
}

core::IPhysicSystem* NewPhysicSystem() {
    auto* system = new (std::nothrow) PhysicSystem();
    if (system && !system->IsComplete()) {
        delete system;
        return nullptr;
    }
    return system;
}

// --- handles -----------------------------------------------------------------

RigidBodyHandle* PhysicSystem::AttachHandle(core::RigidBody* body) {
    auto* handle = new (std::nothrow) RigidBodyHandle();
    if (!handle) return nullptr;
    handle->registry_index = Register(body, kind_body);
    body->handle = handle;
    return handle;
}

CollisionHandle* PhysicSystem::AttachHandle(core::Collision* collision) {
    auto* handle = new (std::nothrow) CollisionHandle();
    if (!handle) return nullptr;
    handle->registry_index = Register(collision, kind_collision);
    collision->handle = handle;
    return handle;
}

JointHandle* PhysicSystem::AttachHandle(core::Joint* joint) {
    auto* handle = new (std::nothrow) JointHandle();
    if (!handle) return nullptr;
    handle->registry_index = Register(joint, kind_joint);
    joint->handle = handle;
    return handle;
}

void PhysicSystem::FreeHandle(core::RigidBody* body) {
    if (!body->handle) return;
    Unregister(body->handle->registry_index);
    delete body->handle;
    body->handle = nullptr;
}

void PhysicSystem::FreeHandle(core::Collision* collision) {
    if (!collision->handle) return;
    Unregister(collision->handle->registry_index);
    CollisionHandle* handle = collision->handle;
    collision->handle = nullptr;
    delete handle;  // may release the last reference to the body it names
}

void PhysicSystem::FreeHandle(core::Joint* joint) {
    if (!joint->handle) return;
    Unregister(joint->handle->registry_index);
    delete joint->handle;
    joint->handle = nullptr;
}

u32 PhysicSystem::Register(core::Component* component, u8 kind) {
    const u32 index = handled_components.size();
    handled_components.push_back({component, kind});
    return handled_components.size() > index ? index : unregistered;
}

void PhysicSystem::Unregister(u32 index) {
    const u32 last = handled_components.size() - 1;
    if (index > last) return;
    if (index != last) {
        handled_components[index] = handled_components[last];
        *RegistryIndexOf(handled_components[index]) = index;
    }
    handled_components.erase(last);
}

u32* PhysicSystem::RegistryIndexOf(const HandledComponent& entry) const {
    switch (entry.kind) {
        case kind_body:
            return &static_cast<core::RigidBody*>(entry.component)->handle->registry_index;
        case kind_collision:
            return &static_cast<core::Collision*>(entry.component)->handle->registry_index;
        default:
            return &static_cast<core::Joint*>(entry.component)->handle->registry_index;
    }
}

void PhysicSystem::ReleaseComponents() {
    // Nothing is in a world any more. Collisions go last: their handles may
    // hold the last reference to a rigid body listed before them.
    for (u8 kind : {kind_joint, kind_body, kind_collision}) {
        for (const HandledComponent& entry : handled_components) {
            if (entry.kind != kind) continue;
            core::Component* component = entry.component;
            if (component->system == this) core::Component::SetSystem(component, nullptr);
            if (kind == kind_joint) {
                auto* joint = static_cast<core::Joint*>(component);
                delete joint->handle;
                joint->handle = nullptr;
            } else if (kind == kind_body) {
                auto* body = static_cast<core::RigidBody*>(component);
                delete body->handle;
                body->handle = nullptr;
            } else {
                auto* collision = static_cast<core::Collision*>(component);
                CollisionHandle* handle = collision->handle;
                collision->handle = nullptr;
                delete handle;
            }
        }
    }
    handled_components.clear(true);
    // Added since the last commit: bound, but without a handle yet.
    for (core::RigidBody* body : created_bodies) {
        if (body->system == this) core::Component::SetSystem(body, nullptr);
    }
    for (core::Collision* collision : created_collisions) {
        if (collision->system == this) core::Component::SetSystem(collision, nullptr);
    }
    for (core::Joint* joint : created_joints) {
        if (joint->system == this) core::Component::SetSystem(joint, nullptr);
    }
}

}  // namespace qx::bullet
