#pragma once
// qx::bullet::PhysicSystem: the physics system kinetra gives the host, the
// Bullet implementation of core::IPhysicSystem. It mirrors the components the
// host reports into a Bullet world: the commit task turns the change lists
// into Bullet objects hanging off each component's handle, the update task
// steps the world and gathers the collision pairs, and the motion states hand
// moved bodies back to the host's transform systems.
//
// Threads: Update and Commit only post their tasks. The update task holds
// `lock` for the whole step (ray casts and debug drawing take it too); the
// commit task takes no lock, because the host never runs the two together,
// and reports components, edits public fields and calls body operations only
// while neither runs. The tasks hold the system by a plain pointer: the host
// releases it only once both task sets are done.
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

#include <span>

#include "core/physic_system.h"
#include "cstl/vector"
#include "foundation/platform/critical_section.h"
#include "foundation/time_value.h"
#include "plugins/physics/physic_system_handles.h"
#include "plugins/physics/shape_cache.h"

namespace qx::bullet {

class PhysicSystem final : public core::IPhysicSystem {
public:
    static constexpr int max_substeps = 10;
    static constexpr int solver_mode = SOLVER_SIMD | SOLVER_USE_WARMSTARTING;  // 260

    // Builds the complete world: collision configuration, dispatcher, dbvt
    // broadphase with the ghost-pair callback, sequential impulse solver,
    // discrete world in solver mode 260, and the overlap filter on the pair
    // cache. Bullet's allocations go to the engine heap from here on.
    PhysicSystem();
    // Logs "Deleting physic system" (debug). Frees what components still
    // bound here (or waiting for their removal) hold in Bullet and unbinds
    // them, then deletes the world, solver, dispatcher, configuration,
    // broadphase and ghost-pair callback, the overlap filter and the debug
    // drawer, then empties the shape cache.
    ~PhysicSystem() override;

    // False when construction ran out of memory; such a system is never handed
    // out (NewPhysicSystem releases it).
    bool IsComplete() const { return world.get() != nullptr; }

    // Posts "PhysicSystem::Update" (any worker, priority 0) in update_tasks
    // with the step in seconds as a float; returns without waiting.
    void Update(time_value step) override;
    // The update task: under `lock`, steps the world (at most max_substeps of
    // fixed_timestep; none while the fixed step is not a finite positive
    // value) by the frame step, a step below 0 or not finite counting as 0
    // (see frame_step.h), times the step, and refills the back pair buffer
    // and contact_count.
    void RunUpdate(float seconds);

    // Posts "PhysicSystem::Commit" (any worker, priority 0) in commit_tasks;
    // returns without waiting.
    void Commit() override;
    // The commit task: brings the world in line with the change lists, runs
    // the commit queue, applies new bodies' parameters and changed layer
    // masks, and flips the pair buffers.
    void RunCommit();

    // Queues SetFixedTimestep(step) on commit_queue; it takes effect at the
    // next commit. Any thread.
    void PostFixedTimestep(const float& step);

    // The debug panel: implementation name, debug-visuals switch, last step
    // time, editable frequency, body and pair counts. No lock: the host draws
    // it while neither task runs.
    void DrawImGui() override;
    // Under `lock`: the first call installs a debug drawer for render_system
    // (nothing is drawn); every later call has Bullet draw the world into it
    // and queues the drawing on the render worker of the first render system.
    // The host must not call it while the commit task runs.
    void DrawDebugVisuals(render::RenderSystem* render_system) override;

    // Builds the body's compound from its node's collisions, sets its mass
    // and puts it back into the world, or keeps it out while its pose or
    // bounds are not finite. Commit task only.
    void RebuildRigidBodyShape(core::RigidBody* body);

    // World and body operations.
    const string& GetImplementationName() const override;
    Vector3 GetGravity() override;
    void SetGravity(const Vector3& gravity) override;
    bool Raycast(const Vector3& origin, const Vector3& direction, core::PhysicTrace& trace,
                 u8 layer_mask, f32 max_distance) override;
    bool IsSleeping(core::RigidBody* body) override;
    void SetSleeping(core::RigidBody* body, const bool& sleeping) override;
    Vector3 GetAngularVelocity(core::RigidBody* body) override;
    void SetAngularVelocity(core::RigidBody* body, const Vector3& velocity) override;
    Vector3 GetLinearVelocity(core::RigidBody* body) override;
    void SetLinearVelocity(core::RigidBody* body, const Vector3& velocity) override;
    f32 GetLinearDamping(core::RigidBody* body) override;
    void SetLinearDamping(core::RigidBody* body, const float& damping) override;
    f32 GetAngularDamping(core::RigidBody* body) override;
    void SetAngularDamping(core::RigidBody* body, const float& damping) override;
    f32 GetFriction(core::RigidBody* body) override;
    void SetFriction(core::RigidBody* body, const float& friction) override;
    f32 GetSecondFriction(core::RigidBody* body) override;
    void SetSecondFriction(core::RigidBody* body, const float& friction) override;
    f32 GetRestitution(core::RigidBody* body) override;
    void SetRestitution(core::RigidBody* body, const float& restitution) override;
    i32 GetBodyType(core::RigidBody* body) override;
    void SetBodyType(core::RigidBody* body, const int& type) override;
    u8 GetAxisLock(core::RigidBody* body) override;
    // Bits 1, 2, 4 zero the linear factor along X, Y, Z; bits 8, 16, 32 the
    // angular factor about X, Y, Z; bits 64 and 128 are ignored. Nothing for a
    // body that does not exist yet.
    void SetAxisLock(core::RigidBody* body, const u8& axis_lock) override;
    u8 GetCollisionLayer(core::RigidBody* body) override;
    void SetCollisionLayer(core::RigidBody* body, const u8& layer) override;
    void ApplyImpulse(core::RigidBody* body, const Vector3& impulse) override;
    void ApplyForce(core::RigidBody* body, const Vector3& force) override;
    void ApplyTorque(core::RigidBody* body, const Vector3& torque) override;
    void ApplyImpulseAtPosition(core::RigidBody* body, const Vector3& impulse,
                                const Vector3& position) override;
    void ApplyForceAtPosition(core::RigidBody* body, const Vector3& force,
                              const Vector3& position) override;
    void ResetWorldTransform(core::RigidBody* body, const Matrix4& world) override;
    // Marks the masks for re-application at the next commit.
    void OnCollisionLayerMasksChanged() override;

    // Handles. Attach makes an empty handle (nothrow; null without memory),
    // stores it in the component and lists it; Free deletes the handle with
    // what it owns and nulls the component's field (the collision handles
    // that name a body forget it first). Bodies must be out of the world,
    // constraints out of the world, before their handle goes.
    RigidBodyHandle* AttachHandle(core::RigidBody* body);
    CollisionHandle* AttachHandle(core::Collision* collision);
    JointHandle* AttachHandle(core::Joint* joint);
    void FreeHandle(core::RigidBody* body);
    void FreeHandle(core::Collision* collision);
    void FreeHandle(core::Joint* joint);

    // Shared layout of the system's own fields, in this order.
    critical_section lock;
    ShapeCache shape_cache;
    owning_ptr<btDiscreteDynamicsWorld> world;
    owning_ptr<btDbvtBroadphase> broadphase;
    owning_ptr<btCollisionDispatcher> dispatcher;
    owning_ptr<btDefaultCollisionConfiguration> collision_configuration;
    owning_ptr<btSequentialImpulseConstraintSolver> solver;
    owning_ptr<btGhostPairCallback> ghost_pair_callback;
    time_value last_step_duration;  // wall-clock time of the last stepSimulation
    u32 contact_count = 0;          // contact points of all manifolds after the last step
    u8 layer_masks_dirty = 0;       // set by OnCollisionLayerMasksChanged, consumed by the commit

    // Owned as well: the pair cache offers no way back to its filter.
    owning_ptr<btOverlapFilterCallback> overlap_filter;

private:
    // Every component that has a handle of this system, so that destruction
    // can free what is still held. The handle keeps its index here.
    struct HandledComponent {
        core::Component* component;  // no reference held
        u8 kind;
    };
    enum : u8 { kind_body, kind_collision, kind_joint };

    // What AttachHandle and FreeHandle do for every kind of component.
    template <typename C>
    auto* Attach(C* component, u8 kind);
    template <typename C>
    void Free(C* component);
    // Clears every collision handle that names one of the (sorted) bodies,
    // whose handles are about to be freed.
    void ForgetBodies(std::span<const core::RigidBody* const> sorted_bodies);
    // FreeHandle for a body that ForgetBodies has already been given.
    void FreeForgottenHandle(core::RigidBody* body);
    u32 Register(core::Component* component, u8 kind);
    void Unregister(u32 index);
    u32* RegistryIndexOf(const HandledComponent& entry) const;

    // The commit's steps, in their order (RunCommit).
    void LogBodyCounts();
    void DeleteRemovedBodies();
    // Takes every constraint on one of the (sorted) bodies out of the world
    // and deletes it.
    void DeleteConstraintsOn(const vector<const btCollisionObject*>& bodies);
    void DeleteRemovedCollisions(vector<btCollisionShape*>& retired_shapes,
                                 shared_vector<core::RigidBody*>& shapes_holders);
    void CreateAddedBodies();
    void CreateAddedCollisions();
    void RebuildChangedBodies(const shared_vector<core::RigidBody*>& shapes_holders);
    void RebuildBody(core::RigidBody* body);
    // Joints: empty handles for added joints, constraints of changed joints,
    // constraints and handles of removed joints.
    void CommitAddedJoints();
    void CommitChangedJoints();
    void CommitRemovedJoints();
    // Builds the joint's constraint and puts it into the world, or, while its
    // ends are not finite, lists it as waiting (with a warning naming its
    // node when it starts to wait).
    void TieJoint(core::Joint* joint);
    // Takes the constraints on the body, which is leaving the world, out of
    // it; their joints wait for the body.
    void UntieJointsOf(const btRigidBody& body);
    // Ties each waiting joint whose ends are finite again.
    void TieWaitingJoints();
    // Puts each body kept out of the world back into it once its pose and
    // bounds are finite.
    void RejoinHeldOutBodies();
    void ApplyNewBodyParameters();
    void ApplyNewBodyParameters(core::RigidBody* body, RigidBodyHandle& handle);
    void ApplyInitialBodyType(core::RigidBody* body, RigidBodyHandle& handle, i32 body_type);
    // Gives the body the type flags (kinematic and static bits; 0 for a
    // dynamic body) and the mass Bullet sees for them: 0 for a kinematic or
    // static body (the handle keeps the collisions' mass, and a later rebuild
    // keeps it weightless: massless_type), the handle's mass and inertia
    // otherwise. The body is re-inserted when that moves it between Bullet's
    // static and moving bookkeeping.
    void ApplyTypeFlags(RigidBodyHandle& handle, int type_flags);
    void ReapplyLayerMasks();

    // Frees what every listed component holds and unbinds those still bound.
    void ReleaseComponents();
    // Deletes the parts the world was made of (the world itself gone first),
    // in the order the system's destruction gives.
    void ReleaseWorldParts();

    vector<HandledComponent> handled_components;
    // The bodies whose handle is held_out; no references (a handle that goes
    // takes its body off the list).
    vector<core::RigidBody*> held_out_bodies;
    // The joints whose handle is waiting; no references (likewise).
    vector<core::Joint*> waiting_joints;
    u32 commit_serial = 0;
};

// Makes a system with non-throwing new and returns it with a reference count
// of 0; null without memory.
core::IPhysicSystem* NewPhysicSystem();

}  // namespace qx::bullet
