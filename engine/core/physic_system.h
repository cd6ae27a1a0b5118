#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// qx::core::IPhysicSystem: the physics system as the host sees it. The host
// reports components added to and removed from the scene; the interface only
// records each report in one of eight change lists, which the implementation's
// commit consumes and empties. Between two commits the lists amount to a set
// difference:
// - added, then removed again: the component leaves its created list and never
//   reaches the simulation (a body or joint stays in its dirty list without a
//   handle, which the commit skips);
// - removed after it reached the simulation: it waits in its deleted list,
//   which keeps it alive, until the commit deletes its simulation objects;
// - removed after it reached the simulation and added again: the removal is
//   cancelled (it leaves its deleted list) and the component is marked changed,
//   so the commit rebuilds it in place;
// - a collision's addition or removal dirties the rigid body of its node, so
//   that the commit rebuilds that body's shape;
// - a component bound to another system is ignored, and a second report of
//   the same component changes nothing.
// Each list holds one reference per entry, holds an entry at most once and
// keeps the order of the reports.
#include "core/change_list_membership.h"
#include "core/collision.h"
#include "core/joint.h"
#include "core/rigid_body.h"
#include "core/scene_node.h"
#include "core/scene_system.h"
#include "cstl/vector"
#include "foundation/math/matrix.h"
#include "foundation/math/vector.h"

namespace qx::core {

// One contact point of a pair, in world space on the second body.
struct Contact {
    Vector3 position;
    Vector3 normal;
};

// Two bodies that touched during the last step, with up to four contacts.
// A copy adds a reference to each node; destruction releases b, then a.
struct CollisionPair {
    static constexpr u8 max_contacts = 4;

    shared_ptr<Node> a;  // may be null
    shared_ptr<Node> b;  // declared after a, so destroyed first
    u8 contact_count = 0;
    Contact contacts[max_contacts];
};

// What a ray hit.
struct PhysicTrace {
    Vector3 position;
    Vector3 normal;
    Node* node = nullptr;  // no reference held
};

class IPhysicSystem : public SceneSystem {
public:
    static constexpr u32 layer_count = 8;

    // Registers "qx::core::IPhysicSystem"; each layer collides only with
    // itself. The masks are set one layer at a time, each followed by
    // OnCollisionLayerMasksChanged (which here reaches this class's own, empty
    // version, never a derived one).
    IPhysicSystem();
    // Pair buffers (second first), then the change lists in reverse order.
    ~IPhysicSystem() override = default;

    const string& GetName() const override;  // "Physic"
    void AddComponent(Component* component) override;
    void RemoveComponent(Component* component) override;

    virtual const string& GetImplementationName() const = 0;
    virtual Vector3 GetGravity() = 0;
    virtual void SetGravity(const Vector3& gravity) = 0;
    // True on a hit within max_distance of a body whose layer is in layer_mask.
    virtual bool Raycast(const Vector3& origin, const Vector3& direction, PhysicTrace& trace,
                         u8 layer_mask, f32 max_distance) = 0;
    virtual bool IsSleeping(RigidBody* body) = 0;
    virtual void SetSleeping(RigidBody* body, const bool& sleeping) = 0;
    virtual Vector3 GetAngularVelocity(RigidBody* body) = 0;
    virtual void SetAngularVelocity(RigidBody* body, const Vector3& velocity) = 0;
    virtual Vector3 GetLinearVelocity(RigidBody* body) = 0;
    virtual void SetLinearVelocity(RigidBody* body, const Vector3& velocity) = 0;
    virtual f32 GetLinearDamping(RigidBody* body) = 0;
    virtual void SetLinearDamping(RigidBody* body, const float& damping) = 0;
    virtual f32 GetAngularDamping(RigidBody* body) = 0;
    virtual void SetAngularDamping(RigidBody* body, const float& damping) = 0;
    virtual f32 GetFriction(RigidBody* body) = 0;
    virtual void SetFriction(RigidBody* body, const float& friction) = 0;
    virtual f32 GetSecondFriction(RigidBody* body) = 0;
    virtual void SetSecondFriction(RigidBody* body, const float& friction) = 0;
    virtual f32 GetRestitution(RigidBody* body) = 0;
    virtual void SetRestitution(RigidBody* body, const float& restitution) = 0;
    virtual i32 GetBodyType(RigidBody* body) = 0;  // a RigidBodyType
    virtual void SetBodyType(RigidBody* body, const int& type) = 0;
    virtual u8 GetAxisLock(RigidBody* body) = 0;  // AxisLock bits
    virtual void SetAxisLock(RigidBody* body, const u8& axis_lock) = 0;
    virtual u8 GetCollisionLayer(RigidBody* body) = 0;  // 0 to 7
    virtual void SetCollisionLayer(RigidBody* body, const u8& layer) = 0;
    virtual void ApplyImpulse(RigidBody* body, const Vector3& impulse) = 0;
    virtual void ApplyForce(RigidBody* body, const Vector3& force) = 0;
    virtual void ApplyTorque(RigidBody* body, const Vector3& torque) = 0;
    virtual void ApplyImpulseAtPosition(RigidBody* body, const Vector3& impulse,
                                        const Vector3& position) = 0;
    virtual void ApplyForceAtPosition(RigidBody* body, const Vector3& force,
                                      const Vector3& position) = 0;
    virtual void ResetWorldTransform(RigidBody* body, const Matrix4& world) = 0;
    // The host calls it after writing layer_masks; here it does nothing.
    virtual void OnCollisionLayerMasksChanged();

    // Stores the step unchecked. The debug panel queues it on commit_queue, so
    // the step changes when the commit runs the queue.
    void SetFixedTimestep(const float& value);

    // Shared layout, after the scene-system fields.
    f32 fixed_timestep = 1.0f / 60.0f;
    u8 force_sleep = 0;          // host: bodies created afterwards start asleep
    u32 axis_lock_override = 0;  // host: when non-zero, its low byte replaces new bodies' axis lock
    shared_vector<RigidBody*> created_bodies;
    shared_vector<RigidBody*> deleted_bodies;
    shared_vector<RigidBody*> dirty_bodies;  // shape, mass and world membership rebuilt
    shared_vector<Collision*> created_collisions;
    shared_vector<Collision*> deleted_collisions;
    shared_vector<Joint*> created_joints;
    shared_vector<Joint*> deleted_joints;
    shared_vector<Joint*> dirty_joints;  // constraint (re)built
    // The update fills [1 - current_pairs]; the host reads [current_pairs]
    // after a commit, which flips the index.
    vector<CollisionPair> collision_pairs[2];
    u8 current_pairs = 0;
    u8 layer_masks[layer_count] = {};  // per layer: the layers it collides with

private:
    // What each change list holds, so that a report finds out in constant
    // time. Not part of the shared layout: it follows every shared field.
    struct ListMemberships {
        ChangeListMembership created_bodies, deleted_bodies, dirty_bodies;
        ChangeListMembership created_collisions, deleted_collisions;
        ChangeListMembership created_joints, deleted_joints, dirty_joints;
    };

    // The rigid body of the collision's node, appended to dirty_bodies so that
    // its shape is rebuilt; nothing when there is no node or no body.
    void DirtyBodyOf(Collision* collision);

    ListMemberships membership_;
};

static_assert(sizeof(Contact) == 24);
static_assert(offsetof(CollisionPair, contact_count) == 16 &&
              offsetof(CollisionPair, contacts) == 20);
static_assert(sizeof(CollisionPair) == 120);
static_assert(offsetof(PhysicTrace, node) == 24 && sizeof(PhysicTrace) == 32);

}  // namespace qx::core
