#include "plugins/physics/physics_plugin.h"

#include <new>

namespace qx {
namespace {

// Non-throwing new: no exception may leave a plug-in call, and a failed
// allocation runs no constructor.
template <typename T>
T* MakeObject() {
    return new (std::nothrow) T();
}

}  // namespace

core::IPhysicSystem* BulletPhysicSystemPlugin::MakePhysicSystem() {
    return bullet::NewPhysicSystem();
}
core::RigidBody* BulletPhysicSystemPlugin::MakeRigidBody() { return MakeObject<core::RigidBody>(); }
core::BoxCollision* BulletPhysicSystemPlugin::MakeBoxCollision() {
    return MakeObject<core::BoxCollision>();
}
core::CapsuleCollision* BulletPhysicSystemPlugin::MakeCapsuleCollision() {
    return MakeObject<core::CapsuleCollision>();
}
core::SphereCollision* BulletPhysicSystemPlugin::MakeSphereCollision() {
    return MakeObject<core::SphereCollision>();
}
core::ConvexCollision* BulletPhysicSystemPlugin::MakeConvexCollision() {
    return MakeObject<core::ConvexCollision>();
}
core::MeshCollision* BulletPhysicSystemPlugin::MakeMeshCollision() {
    return MakeObject<core::MeshCollision>();
}
core::SphericalJoint* BulletPhysicSystemPlugin::MakeSphericalJoint() {
    return MakeObject<core::SphericalJoint>();
}
core::D6Joint* BulletPhysicSystemPlugin::MakeD6Joint() { return MakeObject<core::D6Joint>(); }

void* CreatePhysicSystemPlugin() {
    core::IPhysicSystemPlugin* plugin = MakeObject<BulletPhysicSystemPlugin>();
    return plugin;
}

void DestroyPhysicSystemPlugin(void* plugin) {
    // The object holds nothing: deleting it only gives its memory back.
    delete static_cast<BulletPhysicSystemPlugin*>(static_cast<core::IPhysicSystemPlugin*>(plugin));
}

}  // namespace qx
