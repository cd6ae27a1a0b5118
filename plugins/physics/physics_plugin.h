#pragma once
// The physics plug-in object: the factory through which the host makes the
// physics system and every physics component. The host gets the object from
// the description record's create function and frees it with its destroy
// function; the factory keeps no state.
#include "core/collision.h"
#include "core/joint.h"
#include "core/physic_system.h"
#include "core/rigid_body.h"

namespace qx::core {

// The interface the description record names "IPhysicSystemPlugin". The host
// calls the operations through the virtual table, so their order is part of
// the interface: the capsule comes before the sphere, the convex hull before
// the mesh. Each returns a new object with a reference count of 0 (the caller
// takes the first reference; the last release frees it inside this module),
// or null when no memory could be obtained.
//
// There is deliberately no virtual destructor: it would take the first slots
// of the table and shift every operation. The record's destroy function frees
// the object.
struct IPhysicSystemPlugin {
    virtual IPhysicSystem* MakePhysicSystem() = 0;
    virtual RigidBody* MakeRigidBody() = 0;
    virtual BoxCollision* MakeBoxCollision() = 0;
    virtual CapsuleCollision* MakeCapsuleCollision() = 0;
    virtual SphereCollision* MakeSphereCollision() = 0;
    virtual ConvexCollision* MakeConvexCollision() = 0;
    virtual MeshCollision* MakeMeshCollision() = 0;
    virtual SphericalJoint* MakeSphericalJoint() = 0;
    virtual D6Joint* MakeD6Joint() = 0;

protected:
    ~IPhysicSystemPlugin() = default;
};

}  // namespace qx::core

namespace qx {

// kinetra's plug-in object: nothing but its table of operations.
struct BulletPhysicSystemPlugin final : core::IPhysicSystemPlugin {
    core::IPhysicSystem* MakePhysicSystem() override;
    core::RigidBody* MakeRigidBody() override;
    core::BoxCollision* MakeBoxCollision() override;
    core::CapsuleCollision* MakeCapsuleCollision() override;
    core::SphereCollision* MakeSphereCollision() override;
    core::ConvexCollision* MakeConvexCollision() override;
    core::MeshCollision* MakeMeshCollision() override;
    core::SphericalJoint* MakeSphericalJoint() override;
    core::D6Joint* MakeD6Joint() override;
};

// The description record's create and destroy. create returns the object as
// a core::IPhysicSystemPlugin* (the type the host casts it back to), or null
// without memory; destroy takes that pointer, and null does nothing.
void* CreatePhysicSystemPlugin();
void DestroyPhysicSystemPlugin(void* plugin);

}  // namespace qx

namespace qx::bullet {

// Makes a qx::bullet::PhysicSystem with non-throwing new and returns it as
// its interface with a reference count of 0; null without memory. Defined
// next to PhysicSystem. Until that is part of the module, a weak stand-in
// answers null (no physics system).
core::IPhysicSystem* NewPhysicSystem();

}  // namespace qx::bullet
