#pragma once
// Shared by the scene-model tests: a test host's services installed as this
// module's service pointers, a physics interface with every world and body
// operation stubbed, components that note their destruction, and a stand-in
// for the implementation's commit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/physic_system.h"
#include "host/lib/host_scheduler.h"
#include "host/lib/host_type_registry.h"

namespace scene_testing {

// A registry and a scheduler without workers (every task runs as it is
// posted), installed for one test and replaced by the previous ones after it.
class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    qx::host::HostTypeRegistry registry;
    qx::host::HostScheduler scheduler{0};

private:
    qx::TypeRegistry* previous_registry_ = nullptr;
    qx::task_system* previous_scheduler_ = nullptr;
};

// The names registered in a registry, in registration order.
std::vector<std::string> RegisteredNames(const qx::TypeRegistry& registry);

// What happened, in order ("~b" when b was destroyed).
using Journal = std::vector<std::string>;

// A component or node of kind Base that writes "~label" into a journal as it
// is destroyed.
template <typename Base>
class Traced : public Base {
public:
    Traced(std::string label, Journal* journal) : label(std::move(label)), journal(journal) {}
    ~Traced() override { journal->push_back("~" + label); }

    std::string label;
    Journal* journal;
};

// Every abstract operation answers a neutral value; GetBodyType answers
// body_type_answer and counts its calls; mask notifications are counted.
class StubPhysicSystem : public qx::core::IPhysicSystem {
public:
    const qx::string& GetImplementationName() const override;
    qx::Vector3 GetGravity() override { return {}; }
    void SetGravity(const qx::Vector3&) override {}
    bool Raycast(const qx::Vector3&, const qx::Vector3&, qx::core::PhysicTrace&, qx::u8,
                 qx::f32) override {
        return false;
    }
    bool IsSleeping(qx::core::RigidBody*) override { return false; }
    void SetSleeping(qx::core::RigidBody*, const bool&) override {}
    qx::Vector3 GetAngularVelocity(qx::core::RigidBody*) override { return {}; }
    void SetAngularVelocity(qx::core::RigidBody*, const qx::Vector3&) override {}
    qx::Vector3 GetLinearVelocity(qx::core::RigidBody*) override { return {}; }
    void SetLinearVelocity(qx::core::RigidBody*, const qx::Vector3&) override {}
    qx::f32 GetLinearDamping(qx::core::RigidBody*) override { return 0.0f; }
    void SetLinearDamping(qx::core::RigidBody*, const float&) override {}
    qx::f32 GetAngularDamping(qx::core::RigidBody*) override { return 0.0f; }
    void SetAngularDamping(qx::core::RigidBody*, const float&) override {}
    qx::f32 GetFriction(qx::core::RigidBody*) override { return 0.0f; }
    void SetFriction(qx::core::RigidBody*, const float&) override {}
    qx::f32 GetSecondFriction(qx::core::RigidBody*) override { return 0.0f; }
    void SetSecondFriction(qx::core::RigidBody*, const float&) override {}
    qx::f32 GetRestitution(qx::core::RigidBody*) override { return 0.0f; }
    void SetRestitution(qx::core::RigidBody*, const float&) override {}
    qx::i32 GetBodyType(qx::core::RigidBody*) override {
        ++body_type_queries;
        return body_type_answer;
    }
    void SetBodyType(qx::core::RigidBody*, const int&) override {}
    qx::u8 GetAxisLock(qx::core::RigidBody*) override { return 0; }
    void SetAxisLock(qx::core::RigidBody*, const qx::u8&) override {}
    qx::u8 GetCollisionLayer(qx::core::RigidBody*) override { return 0; }
    void SetCollisionLayer(qx::core::RigidBody*, const qx::u8&) override {}
    void ApplyImpulse(qx::core::RigidBody*, const qx::Vector3&) override {}
    void ApplyForce(qx::core::RigidBody*, const qx::Vector3&) override {}
    void ApplyTorque(qx::core::RigidBody*, const qx::Vector3&) override {}
    void ApplyImpulseAtPosition(qx::core::RigidBody*, const qx::Vector3&,
                                const qx::Vector3&) override {}
    void ApplyForceAtPosition(qx::core::RigidBody*, const qx::Vector3&,
                              const qx::Vector3&) override {}
    void ResetWorldTransform(qx::core::RigidBody*, const qx::Matrix4&) override {}
    void OnCollisionLayerMasksChanged() override { ++mask_changes; }

    qx::i32 body_type_answer = 0;
    int body_type_queries = 0;
    int mask_changes = 0;
};

// Stands in for the implementation's commit as far as the change lists go:
// every created component gets a (fake) handle, every deleted one loses it,
// and all eight lists are emptied.
void FakeCommit(qx::core::IPhysicSystem& system);

// Any non-null pointer will do for a handle the tests never follow.
template <typename Handle>
Handle* FakeHandle() {
    static char storage;
    return reinterpret_cast<Handle*>(&storage);
}

}  // namespace scene_testing
