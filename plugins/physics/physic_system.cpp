#include "plugins/physics/physic_system.h"

#include <LinearMath/btIDebugDraw.h>

#include <algorithm>
#include <new>
#include <type_traits>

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
    collision_configuration =
        new (std::nothrow) btDefaultCollisionConfiguration(btDefaultCollisionConstructionInfo());
    if (collision_configuration)
        dispatcher = new (std::nothrow) btCollisionDispatcher(collision_configuration.get());
    if (dispatcher) broadphase = new (std::nothrow) btDbvtBroadphase();
    if (broadphase) ghost_pair_callback = new (std::nothrow) btGhostPairCallback();
    if (ghost_pair_callback) solver = NewBulletObject<btSequentialImpulseConstraintSolver>();
    if (solver) overlap_filter = new (std::nothrow) CustomFilterCallback();
    if (overlap_filter) {
        world = NewBulletObject<btDiscreteDynamicsWorld>(
            dispatcher.get(), broadphase.get(), solver.get(), collision_configuration.get());
    }
    if (!world) {
        ReleaseWorldParts();
        return;
    }
    btOverlappingPairCache* pairs = broadphase->getOverlappingPairCache();
    pairs->setInternalGhostPairCallback(ghost_pair_callback.get());
    world->getSolverInfo().m_solverMode = solver_mode;
    world->getBroadphase()->getOverlappingPairCache()->setOverlapFilterCallback(
        overlap_filter.get());
}

PhysicSystem::~PhysicSystem() {
    debug("Deleting physic system", nullptr);
    btIDebugDraw* drawer = world ? world->getDebugDrawer() : nullptr;
    // The world takes the bodies still in it out of the broadphase as it goes;
    // after that the Bullet objects of components that are still listed can
    // be deleted in any order.
    world = nullptr;
    ReleaseComponents();
    ReleaseWorldParts();
    delete drawer;
    shape_cache.Clear();
    lock.destroy();
}

void PhysicSystem::ReleaseWorldParts() {
    solver = nullptr;
    dispatcher = nullptr;
    collision_configuration = nullptr;
    broadphase = nullptr;
    ghost_pair_callback = nullptr;
    overlap_filter = nullptr;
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

namespace {

// Nulls the component's field before the handle goes: deleting a collision's
// handle may release the last reference to the body it names.
template <typename C>
void DeleteHandle(C* component) {
    auto* handle = component->handle;
    component->handle = nullptr;
    delete handle;
}

// The lists of bodies kept out and joints waiting are short (usually empty).
template <typename C>
void TakeOffList(vector<C*>& list, C* component) {
    for (u32 i = list.size(); i-- > 0;) {
        if (list[i] == component) list.erase(i);
    }
}

template <typename C>
void UnbindListed(const shared_vector<C*>& list, core::SceneSystem* system) {
    for (C* component : list) {
        if (component->system == system) core::Component::SetSystem(component, nullptr);
    }
}

}  // namespace

template <typename C>
auto* PhysicSystem::Attach(C* component, u8 kind) {
    using Handle = std::remove_pointer_t<decltype(component->handle)>;
    auto* handle = new (std::nothrow) Handle();
    if (!handle) return handle;
    handle->registry_index = Register(component, kind);
    if (handle->registry_index == unregistered) {
        // An unlisted handle would escape teardown, and a collision's would
        // keep naming a body that has gone: no handle, as without memory.
        delete handle;
        return static_cast<Handle*>(nullptr);
    }
    component->handle = handle;
    return handle;
}

RigidBodyHandle* PhysicSystem::AttachHandle(core::RigidBody* body) {
    return Attach(body, kind_body);
}
CollisionHandle* PhysicSystem::AttachHandle(core::Collision* collision) {
    return Attach(collision, kind_collision);
}
JointHandle* PhysicSystem::AttachHandle(core::Joint* joint) { return Attach(joint, kind_joint); }

template <typename C>
void PhysicSystem::Free(C* component) {
    if (!component->handle) return;
    Unregister(component->handle->registry_index);
    DeleteHandle(component);
}

void PhysicSystem::FreeHandle(core::RigidBody* body) {
    if (!body->handle) return;
    const core::RigidBody* const forgotten[] = {body};
    ForgetBodies(forgotten);
    FreeForgottenHandle(body);
}
void PhysicSystem::FreeForgottenHandle(core::RigidBody* body) {
    TakeOffList(held_out_bodies, body);
    Free(body);
}
void PhysicSystem::FreeHandle(core::Collision* collision) { Free(collision); }
void PhysicSystem::FreeHandle(core::Joint* joint) {
    TakeOffList(waiting_joints, joint);
    Free(joint);
}

void PhysicSystem::ForgetBodies(std::span<const core::RigidBody* const> sorted_bodies) {
    if (sorted_bodies.empty()) return;
    for (const HandledComponent& entry : handled_components) {
        if (entry.kind != kind_collision) continue;
        CollisionHandle* handle = static_cast<core::Collision*>(entry.component)->handle;
        if (handle->body &&
            std::binary_search(sorted_bodies.begin(), sorted_bodies.end(), handle->body)) {
            handle->body = nullptr;
        }
    }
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
    // Nothing is in a world any more, and no handle holds a reference: what
    // they hold can go kind by kind.
    for (u8 kind : {kind_joint, kind_body, kind_collision}) {
        for (const HandledComponent& entry : handled_components) {
            if (entry.kind != kind) continue;
            core::Component* component = entry.component;
            if (component->system == this) core::Component::SetSystem(component, nullptr);
            if (kind == kind_joint) {
                DeleteHandle(static_cast<core::Joint*>(component));
            } else if (kind == kind_body) {
                DeleteHandle(static_cast<core::RigidBody*>(component));
            } else {
                DeleteHandle(static_cast<core::Collision*>(component));
            }
        }
    }
    handled_components.clear(true);
    held_out_bodies.clear(true);
    waiting_joints.clear(true);
    // Added since the last commit: bound, but without a handle yet.
    UnbindListed(created_bodies, this);
    UnbindListed(created_collisions, this);
    UnbindListed(created_joints, this);
}

}  // namespace qx::bullet
