#pragma once
// kinetra's plug-in object, the factory of the host's interface, and the
// record's create and destroy functions.
#include "core/physic_system_plugin.h"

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
// next to PhysicSystem.
core::IPhysicSystem* NewPhysicSystem();

}  // namespace qx::bullet
