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
#include "plugins/physics/frame_step.h"
#include "plugins/physics/physic_system.h"

namespace qx::bullet {

namespace {

using UpdateTask = task_member_call1<void, PhysicSystem, float, float, &PhysicSystem::RunUpdate>;

// Writes the manifold's pair over whatever the slot held. A slot that named
// the same nodes keeps its references: no count changes.
void FillPair(core::CollisionPair& pair, const btPersistentManifold& manifold) {
    pair.a = static_cast<core::Node*>(manifold.getBody0()->getUserPointer());
    pair.b = static_cast<core::Node*>(manifold.getBody1()->getUserPointer());
    const int points = manifold.getNumContacts();
    const int copied =
        points < core::CollisionPair::max_contacts ? points : core::CollisionPair::max_contacts;
    pair.contact_count = 0;
    for (int j = 0; j < copied; ++j) {
        const btManifoldPoint& point = manifold.getContactPoint(j);
        pair.contacts[j].position = ToVector3(point.m_positionWorldOnB);
        pair.contacts[j].normal = ToVector3(point.m_normalWorldOnB);
        ++pair.contact_count;
    }
    for (int j = copied; j < core::CollisionPair::max_contacts; ++j)
        pair.contacts[j] = core::Contact();
}

// Refills the buffer with one pair per manifold that has a contact point and
// returns the number of contact points. The result (pairs, references,
// capacity) is what emptying the buffer and appending the pairs one at a time
// gives; but the pairs are written over the old ones in place, so a scene
// whose manifolds keep their order (a resting pile) adds and drops no
// reference and moves no pair.
u32 GatherPairs(vector<core::CollisionPair>& buffer, btPersistentManifold* const* manifolds,
                int count) {
    u32 filled = 0;
    u32 contacts = 0;
    for (int i = 0; i < count; ++i) {
        const btPersistentManifold* manifold = manifolds[i];
        if (!manifold || manifold->getNumContacts() == 0) continue;
        contacts += static_cast<u32>(manifold->getNumContacts());
        if (filled == buffer.size()) buffer.push_back(core::CollisionPair());
        if (filled < buffer.size()) FillPair(buffer[filled++], *manifold);
    }
    while (buffer.size() > filled) buffer.erase(buffer.size() - 1);
    // Growing from such a capacity gives the next one of the growth rule;
    // fewer pairs than before may leave a larger one, brought back here.
    u32 capacity = 0;
    while (capacity < filled) capacity = vector_growth(capacity);
    if (buffer.capacity() != capacity) buffer.reserve(capacity);
    return contacts;
}

}  // namespace

void PhysicSystem::Update(time_value step) {
    // Single precision throughout, nanoseconds scaled first.
    const float seconds =
        static_cast<float>(step.nanoseconds) * 1e-9f + static_cast<float>(step.seconds);
    task_system* scheduler = g_task_system;
    if (!scheduler) {
        RunUpdate(seconds);
        return;
    }
    void* memory = g_task_block_pool.allocate(sizeof(UpdateTask));
    if (!memory) return;
    auto* update = ::new (memory) UpdateTask("PhysicSystem::Update", this, seconds);
    scheduler->bind_and_post(update, update_tasks.get(), task::any_worker, 0);
}

void PhysicSystem::RunUpdate(float seconds) {
    const scoped_lock hold(lock);
    const time_value start = time_now();
    // A fixed step of 0, below 0 or not a number would corrupt Bullet's clock.
    const float fixed_step = fixed_timestep;
    if (std::isfinite(fixed_step) && fixed_step > 0.0f) {
        const float step = StepForBullet(seconds, PendingTime(*world), fixed_step);
        world->stepSimulation(step, max_substeps, fixed_step);
    }
    last_step_duration = time_now() - start;

    contact_count =
        GatherPairs(collision_pairs[1 - current_pairs], dispatcher->getInternalManifoldPointer(),
                    dispatcher->getNumManifolds());
}

}  // namespace qx::bullet
