// The commit: one task per frame brings the Bullet world in line with the
// components reported since the last commit. Each change list is emptied (its
// references released, its storage freed) right after the step that consumes
// it.
#include <algorithm>
#include <new>

#include "foundation/log.h"
#include "foundation/stored_call.h"
#include "foundation/task_block_pool.h"
#include "foundation/task_kinds.h"
#include "foundation/task_system.h"
#include "plugins/physics/bullet_new.h"
#include "plugins/physics/collision_filter.h"
#include "plugins/physics/constraint_removal.h"
#include "plugins/physics/physic_system.h"

namespace qx::bullet {

namespace {

using CommitTask = task_member_call0<void, PhysicSystem, &PhysicSystem::RunCommit>;
using FixedStepCall = member_call1<void, core::IPhysicSystem, const float&, float>;

// Takes out of `list` every entry that is in `removed` (sorted), keeping the
// order of the rest, in one pass.
void EraseAll(shared_vector<core::RigidBody*>& list, const vector<core::RigidBody*>& removed) {
    shared_vector<core::RigidBody*> kept;
    kept.reserve(list.size());
    for (core::RigidBody* body : list) {
        if (!std::binary_search(removed.begin(), removed.end(), body)) kept.push_back(body);
    }
    if (kept.size() != list.size()) list = kept;
}

}  // namespace

void PhysicSystem::Commit() {
    task_system* scheduler = g_task_system;
    if (!scheduler) {
        RunCommit();
        return;
    }
    void* memory = g_task_block_pool.allocate(sizeof(CommitTask));
    if (!memory) return;
    auto* commit = ::new (memory) CommitTask("PhysicSystem::Commit", this);
    scheduler->bind_and_post(commit, commit_tasks.get(), task::any_worker, 0);
}

void PhysicSystem::PostFixedTimestep(const float& step) {
    auto* call =
        new (std::nothrow) FixedStepCall(this, &core::IPhysicSystem::SetFixedTimestep, step);
    if (!call) return;
    // The queue takes its own reference; ours only covers a push that fails.
    call->add_ref();
    commit_queue.push(call);
    call->release();
}

void PhysicSystem::RunCommit() {
    ++commit_serial;
    LogBodyCounts();
    DeleteRemovedBodies();
    // Shapes of removed collisions stay alive until the compounds that hold
    // them have been rebuilt without them.
    vector<btCollisionShape*> retired_shapes;
    shared_vector<core::RigidBody*> shapes_holders;
    DeleteRemovedCollisions(retired_shapes, shapes_holders);
    CreateAddedBodies();
    CreateAddedCollisions();
    RebuildChangedBodies(shapes_holders);
    for (btCollisionShape* shape : retired_shapes) delete shape;
    CommitAddedJoints();
    CommitChangedJoints();
    CommitRemovedJoints();
    commit_queue.execute_lock();
    ApplyNewBodyParameters();
    RejoinHeldOutBodies();
    TieWaitingJoints();
    ReapplyLayerMasks();
    current_pairs = static_cast<u8>(1 - current_pairs);
}

void PhysicSystem::LogBodyCounts() {
    if (created_bodies.empty() && deleted_bodies.empty() && dirty_bodies.empty()) return;
    string message("Bullet: %1 bodies to create, %2 to delete, %3 to update");
    message.arg(created_bodies.size()).arg(deleted_bodies.size()).arg(dirty_bodies.size());
    debug(message.text(), nullptr);
}

void PhysicSystem::DeleteRemovedBodies() {
    vector<core::RigidBody*> deleted;
    vector<const btCollisionObject*> deleted_bodies_in_bullet;
    for (core::RigidBody* body : deleted_bodies) {
        if (!body->handle) continue;
        deleted.push_back(body);
        if (body->handle->body) deleted_bodies_in_bullet.push_back(body->handle->body.get());
    }
    std::sort(deleted_bodies_in_bullet.begin(), deleted_bodies_in_bullet.end());
    DeleteConstraintsOn(deleted_bodies_in_bullet);
    std::sort(deleted.begin(), deleted.end());
    ForgetBodies({deleted.data(), deleted.size()});
    for (core::RigidBody* body : deleted) {
        btRigidBody* bullet_body = body->handle->body.get();
        // Only a body with a proxy is in the world (Bullet would search its
        // lists for any other in vain).
        if (bullet_body && bullet_body->getBroadphaseHandle()) world->removeRigidBody(bullet_body);
        FreeForgottenHandle(body);
    }
    if (!deleted.empty() && !dirty_bodies.empty()) EraseAll(dirty_bodies, deleted);
    deleted_bodies.clear(true);
}

void PhysicSystem::DeleteConstraintsOn(const vector<const btCollisionObject*>& bodies) {
    // Bullet requires a constraint out of the world before either of its
    // bodies goes. A joint that owns one keeps its handle, without constraint.
    if (bodies.empty()) return;
    auto listed = [&bodies](const btRigidBody& body) {
        return std::binary_search(bodies.begin(), bodies.end(),
                                  static_cast<const btCollisionObject*>(&body));
    };
    RemoveConstraintsOn(*world, listed, [](JointHandle&) {});
}

void PhysicSystem::DeleteRemovedCollisions(vector<btCollisionShape*>& retired_shapes,
                                           shared_vector<core::RigidBody*>& shapes_holders) {
    for (core::Collision* collision : deleted_collisions) {
        CollisionHandle* handle = collision->handle;
        if (!handle) continue;
        // The body whose compound still holds the shape is rebuilt in this
        // commit, whether or not the removal reached it through its node.
        if (handle->shape && handle->body) shapes_holders.push_back(handle->body);
        if (handle->OwnsShape()) {
            // Should the list fail to grow, the shape is leaked rather than
            // freed under a compound.
            retired_shapes.push_back(handle->shape);
            handle->shape = nullptr;
        }
        FreeHandle(collision);
    }
    deleted_collisions.clear(true);
}

void PhysicSystem::CreateAddedBodies() {
    for (core::RigidBody* body : created_bodies) {
        if (body->handle) continue;
        RigidBodyHandle* handle = AttachHandle(body);
        if (!handle) continue;
        handle->motion_state = new (std::nothrow) PhysicSystemMotionState(body->node);
        if (handle->motion_state) {
            // Mass 0 and no shape: Bullet marks it static and takes its first
            // pose from the motion state. It enters the world with its shape.
            const btRigidBody::btRigidBodyConstructionInfo info(0, handle->motion_state.get(),
                                                                nullptr, btVector3(0, 0, 0));
            handle->body = NewBulletObject<btRigidBody>(info);
        }
        if (!handle->body) {
            FreeHandle(body);
            continue;
        }
        handle->body->setUserPointer(body->node);
    }
    // created_bodies stays filled until the new bodies get their parameters.
}

void PhysicSystem::CreateAddedCollisions() {
    for (core::Collision* collision : created_collisions) {
        if (!collision->handle) AttachHandle(collision);
    }
    created_collisions.clear(true);
}

void PhysicSystem::RebuildChangedBodies(const shared_vector<core::RigidBody*>& shapes_holders) {
    for (core::RigidBody* body : dirty_bodies) {
        if (body->handle) RebuildBody(body);
    }
    for (core::RigidBody* body : shapes_holders) {
        if (body->handle && body->handle->rebuilt_in_commit != commit_serial) RebuildBody(body);
    }
    dirty_bodies.clear(true);
}

void PhysicSystem::RebuildBody(core::RigidBody* body) {
    // A body is rebuilt at most once per commit, however often it is listed.
    body->handle->rebuilt_in_commit = commit_serial;
    RebuildRigidBodyShape(body);
}

void PhysicSystem::ApplyTypeFlags(RigidBodyHandle& handle, int type_flags) {
    btRigidBody& body = *handle.body;
    // Which of Bullet's lists the body went into depends on its static flag
    // when it was added.
    const bool inserted_static = body.isStaticObject();
    handle.massless_type = type_flags != 0;
    if (handle.massless_type) {
        body.setMassProps(0, btVector3(0, 0, 0));
    } else {
        body.setMassProps(handle.mass,
                          handle.inertia);  // mass 0 sets the static flag: replaced below
    }
    const int kinds = btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT;
    body.setCollisionFlags((body.getCollisionFlags() & ~kinds) | type_flags);
    body.updateInertiaTensor();
    const bool now_static = (type_flags & btCollisionObject::CF_STATIC_OBJECT) != 0;
    btBroadphaseProxy* proxy = body.getBroadphaseHandle();
    if (inserted_static == now_static || !proxy) return;
    const int group = proxy->m_collisionFilterGroup;
    const int mask = proxy->m_collisionFilterMask;
    world->removeRigidBody(&body);
    world->addRigidBody(&body, group, mask);
}

void PhysicSystem::ReapplyLayerMasks() {
    if (!layer_masks_dirty) return;
    layer_masks_dirty = 0;
    btCollisionObjectArray& objects = world->getCollisionObjectArray();
    for (int i = 0; i < world->getNumCollisionObjects(); ++i) {
        btCollisionObject* object = objects[i];
        const btBroadphaseProxy* proxy = object->getBroadphaseHandle();
        if (!proxy) continue;
        const u8 layer = CollisionLayerOfGroup(proxy->m_collisionFilterGroup);
        const CollisionFilter filter = CollisionFilterOfLayer(layer, layer_masks);
        if (filter.group == proxy->m_collisionFilterGroup &&
            filter.mask == proxy->m_collisionFilterMask)
            continue;
        // Written, and the proxy rebuilt so that existing pairs follow.
        ApplyCollisionLayer(*world, *object, layer, layer_masks);
    }
}

}  // namespace qx::bullet
