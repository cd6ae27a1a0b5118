#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// The physics plug-in object as the host sees it: the factory through which
// the host makes the physics system and every physics component. The host
// gets the object from the description record's create function and frees it
// with its destroy function; the factory keeps no state.
#include "core/collision.h"
#include "core/joint.h"
#include "core/physic_system.h"
#include "core/rigid_body.h"

namespace qx::core {

// The interface the description record names "IPhysicSystemPlugin". The host
// calls the operations through the virtual table, so their order is part of
// the interface: the capsule comes before the sphere, the convex hull before
// the mesh. Each returns a new object with a reference count of 0 (the caller
// takes the first reference; the last release frees it inside the plug-in),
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
