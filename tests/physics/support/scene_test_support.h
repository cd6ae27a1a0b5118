#pragma once
// A test fixture around one physics system on a reference host with the
// test's number of workers: the type registry and the scheduler installed as
// this module's services, one transform system, and nodes the host holds.
// Frames run through the host's frame driver (update, wait, apply pending,
// commit, wait).
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/physic_system.h"
#include "core/rigid_body.h"
#include "foundation/math/matrix.h"
#include "foundation/math/vector.h"
#include "foundation/task_system.h"
#include "foundation/time_value.h"
#include "foundation/type_registry.h"
#include "host/lib/frame_driver.h"
#include "host/lib/host_log.h"
#include "host/lib/host_scene.h"
#include "host/lib/host_scheduler.h"
#include "host/lib/host_transforms.h"
#include "host/lib/host_type_registry.h"
#include "physics/support/installed_services.h"
#include "physics/support/worker_cases.h"
#include "plugins/physics/physic_system.h"

namespace physics_test {

class PhysicsScene : public ::testing::TestWithParam<qx::u32> {
protected:
    PhysicsScene() : scheduler(GetParam()) {
        transforms = new qx::host::SceneTransformSystem();
        system = qx::bullet::NewPhysicSystem();
    }
    ~PhysicsScene() override {
        system = nullptr;  // before the nodes, as a host releases it
        nodes.clear();
        transforms = nullptr;
    }

    qx::bullet::PhysicSystem& physics() { return static_cast<qx::bullet::PhysicSystem&>(*system); }
    btDiscreteDynamicsWorld& world() { return *physics().world; }

    // A node named "node <uid>" with a transform of the transform system at
    // the given pose (rotation as Euler angles in radians).
    qx::host::SceneNode* Node(const qx::Vector3& position, const qx::Vector3& rotation = {}) {
        const qx::u32 uid = static_cast<qx::u32>(nodes.size()) + 1;
        nodes.emplace_back(new qx::host::SceneNode(uid, ("node " + std::to_string(uid)).c_str()));
        auto* transform = new qx::host::SceneTransform(position, rotation);
        transforms->AddComponent(transform);
        nodes.back()->AttachTransform(transform);
        return nodes.back().get();
    }

    void Commit() {
        system->Commit();
        system->IsCommitDone(true);
    }

    void Frame(qx::time_value step = qx::time_value(0, 16666667)) {
        qx::host::SceneTransformSystem* const list[] = {transforms.get()};
        qx::host::DriveFrame(*system, step, list);
    }

    static btRigidBody& BulletBody(const qx::core::RigidBody* body) {
        return *body->handle->body.get();
    }
    // The node's world matrix and position as the host holds them.
    static qx::Matrix4 WorldOf(const qx::core::Node* node) {
        return node->GetTransform()->GetWorld();
    }
    static qx::Vector3 PositionOf(const qx::core::Node* node) {
        return WorldOf(node).GetTranslation();
    }

    qx::host::HostLog log;
    qx::host::HostTypeRegistry registry;
    qx::host::HostScheduler scheduler;
    InstalledServices installed{registry, scheduler};
    qx::shared_ptr<qx::host::SceneTransformSystem> transforms;
    std::vector<qx::shared_ptr<qx::host::SceneNode>> nodes;
    qx::shared_ptr<qx::core::IPhysicSystem> system;
};

}  // namespace physics_test

#define QX_PHYSICS_SCENE_WITH_WORKERS(suite) QX_PHYSICS_WORKER_CASES(suite)
