// The update: one task per frame steps the world and gathers the collision
// pairs of the step into the back pair buffer.
#include <cmath>
#include <new>

#include "cstl/vector_growth"
#include "foundation/platform/clock.h"
#include "foundation/platform/scoped_lock.h"
#include "foundation/task_block_pool.h"
#include "foundation/task_kinds.h"
#include "foundation/task_system.h"
#include "plugins/physics/bullet_math.h"
#include "plugins/physics/physic_system.h"

namespace qx::bullet {

namespace {

using UpdateTask = task_member_call1<void, PhysicSystem, float, float, &PhysicSystem::RunUpdate>;

// Fills a pair appended to the buffer in place, so that each node gains
// exactly the buffer's reference.
void FillPair(core::CollisionPair& pair, const btPersistentManifold& manifold) {
    pair.a = static_cast<core::Node*>(manifold.getBody0()->getUserPointer());
    pair.b = static_cast<core::Node*>(manifold.getBody1()->getUserPointer());
    const int points = manifold.getNumContacts();
    const int copied = points < core::CollisionPair::max_contacts ? points : core::CollisionPair::max_contacts;
    for (int j = 0; j < copied; ++j) {
        const btManifoldPoint& point = manifold.getContactPoint(j);
        pair.contacts[j].position = ToVector3(point.m_positionWorldOnB);
        pair.contacts[j].normal = ToVector3(point.m_normalWorldOnB);
        ++pair.contact_count;
    }
}

}  // namespace

void PhysicSystem::Update(time_value step) {
    // Single precision throughout, nanoseconds scaled first.
    const float seconds = static_cast<float>(step.nanoseconds) * 1e-9f + static_cast<float>(step.seconds);
    task_system* scheduler = g_task_system;
    if (!scheduler) {
        RunUpdate(seconds);
        return;
    }
    void* memory = g_task_block_pool.allocate(sizeof(UpdateTask));
    if (!memory) return;
    auto* update = ::new (memory) UpdateTask("PhysicSystem::Update", this, seconds);
    if (scheduler->bind_task(update, update_tasks.get(), task::any_worker, 0)) {
        scheduler->post(update);
    } else {
        update->destroy();
    }
}

void PhysicSystem::RunUpdate(float seconds) {
    const scoped_lock hold(lock);
    const time_value start = time_now();
    // A step of 0, below 0 or not a number would corrupt Bullet's clock.
    const float fixed_step = fixed_timestep;
    if (std::isfinite(fixed_step) && fixed_step > 0.0f) world->stepSimulation(seconds, max_substeps, fixed_step);
    last_step_duration = time_now() - start;

    vector<core::CollisionPair>& back = collision_pairs[1 - current_pairs];
    back.clear(true);
    contact_count = 0;
    const int manifolds = dispatcher->getNumManifolds();
    btPersistentManifold** manifold_list = dispatcher->getInternalManifoldPointer();
    // The buffer gets the capacity that appending the pairs one at a time
    // gives it, at once: growing step by step would move every pair again
    // and again, each move adding and dropping two node references.
    u32 touching = 0;
    for (int i = 0; i < manifolds; ++i) touching += manifold_list[i] && manifold_list[i]->getNumContacts() > 0;
    u32 capacity = 0;
    while (capacity < touching) capacity = vector_growth(capacity);
    back.reserve(capacity);
    for (int i = 0; i < manifolds; ++i) {
        const btPersistentManifold* manifold = manifold_list[i];
        if (!manifold || manifold->getNumContacts() == 0) continue;
        const u32 before = back.size();
        back.push_back(core::CollisionPair());
        if (back.size() != before) FillPair(back[before], *manifold);
        contact_count += static_cast<u32>(manifold->getNumContacts());
    }
}

}  // namespace qx::bullet
