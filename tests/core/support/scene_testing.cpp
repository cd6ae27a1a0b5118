/*
 * Swaps the global registry and scheduler pointers for the fixture's own during a test, and
 * supplies the helpers that read a registry and settle a physics system's change lists without a
 * real implementation.
 */
#include "core/support/scene_testing.h"

namespace scene_testing {

void ServicesTest::SetUp() {
    previous_registry_ = qx::g_type_registry;
    previous_scheduler_ = qx::g_task_system;
    qx::g_type_registry = &registry;
    qx::g_task_system = &scheduler;
}

void ServicesTest::TearDown() {
    // Runs before the fixture's registry and scheduler members are destroyed, so the globals do
    // not keep pointing at them.
    qx::g_type_registry = previous_registry_;
    qx::g_task_system = previous_scheduler_;
}

std::vector<std::string> RegisteredNames(const qx::TypeRegistry& registry) {
    std::vector<std::string> names;
    for (qx::u32 i = 0; i < registry.types.count; ++i)
        names.emplace_back(registry.types[i].name.text());
    return names;
}

const qx::string& StubPhysicSystem::GetImplementationName() const {
    // Static because the caller receives a reference.
    static const qx::string name("Stub");
    return name;
}

// Creations are handled before deletions, so a component found in both lists ends with a null
// handle. The dirty lists are only emptied.
void FakeCommit(qx::core::IPhysicSystem& system) {
    for (qx::core::RigidBody* body : system.created_bodies)
        body->handle = FakeHandle<qx::bullet::RigidBodyHandle>();
    for (qx::core::RigidBody* body : system.deleted_bodies) body->handle = nullptr;
    for (qx::core::Collision* c : system.created_collisions)
        c->handle = FakeHandle<qx::bullet::CollisionHandle>();
    for (qx::core::Collision* c : system.deleted_collisions) c->handle = nullptr;
    for (qx::core::Joint* joint : system.created_joints)
        joint->handle = FakeHandle<qx::bullet::JointHandle>();
    for (qx::core::Joint* joint : system.deleted_joints) joint->handle = nullptr;
    system.created_bodies.clear(false);
    system.deleted_bodies.clear(false);
    system.dirty_bodies.clear(false);
    system.created_collisions.clear(false);
    system.deleted_collisions.clear(false);
    system.created_joints.clear(false);
    system.deleted_joints.clear(false);
    system.dirty_joints.clear(false);
}

}  // namespace scene_testing
