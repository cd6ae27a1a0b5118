#pragma once
// A reference host around one physics system, for the tests that step real
// Bullet worlds: the type registry and a scheduler with the test's number of
// workers installed as this module's services, the log captured, one
// transform system, and nodes that the host holds. Frames run through the
// host's frame driver (update, wait, apply pending, commit, wait).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/collision.h"
#include "core/rigid_body.h"
#include "foundation/math/matrix.h"
#include "foundation/math/vector.h"
#include "foundation/task_system.h"
#include "foundation/type_registry.h"
#include "host/lib/frame_driver.h"
#include "host/lib/host_scene.h"
#include "host/lib/host_scheduler.h"
#include "host/lib/host_transforms.h"
#include "host/lib/host_type_registry.h"
#include "physics/support/captured_log.h"
#include "physics/support/installed_services.h"
#include "physics/support/worker_cases.h"
#include "plugins/physics/physic_system.h"

namespace world_test {

using qx::u32;
using qx::Vector3;
using qx::core::RigidBodyType;

using physics_test::CapturedLog;

inline const qx::time_value frame_step{0, 16'666'667};  // 60 Hz

class World {
public:
    explicit World(u32 workers) : scheduler(workers) {
        system = static_cast<qx::bullet::PhysicSystem*>(qx::bullet::NewPhysicSystem());
    }
    ~World() {
        system = nullptr;  // before the nodes, as a host releases it
        nodes.clear();
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    qx::bullet::PhysicSystem& physics() const { return *system.get(); }
    btDiscreteDynamicsWorld& bullet() const { return *system->world; }

    // A node with a transform of the transform system at the given pose.
    qx::host::SceneNode* Node(const char* name, const Vector3& position = {},
                              const Vector3& rotation = {}) {
        nodes.emplace_back(new qx::host::SceneNode(next_uid++, name));
        qx::host::SceneNode* node = nodes.back().get();
        auto* transform = new qx::host::SceneTransform(position, rotation);
        node->AttachTransform(transform);
        transforms.AddComponent(transform);
        return node;
    }

    // A component attached to the node and reported to the system.
    template <typename T>
    T* Attach(qx::host::SceneNode* node, T* component) {
        node->Attach(component);
        system->AddComponent(component);
        return component;
    }
    qx::core::RigidBody* Body(qx::host::SceneNode* node,
                              RigidBodyType type = RigidBodyType::Dynamic, qx::u8 layer = 0) {
        auto* body = new qx::core::RigidBody();
        body->GetParameters()->body_type = static_cast<qx::i32>(type);
        body->GetParameters()->collision_layer = layer;
        return Attach(node, body);
    }
    qx::core::BoxCollision* Box(qx::host::SceneNode* node, const Vector3& size = {1, 1, 1},
                                float mass = 1.0f, const Vector3& offset = {}) {
        auto* box = new qx::core::BoxCollision();
        box->size = size;
        box->mass = mass;
        box->local = qx::Matrix4::TranslationMatrix(offset);
        return Attach(node, box);
    }
    qx::core::SphereCollision* Sphere(qx::host::SceneNode* node, float radius,
                                      const Vector3& offset = {}) {
        auto* sphere = new qx::core::SphereCollision();
        sphere->radius = radius;
        sphere->local = qx::Matrix4::TranslationMatrix(offset);
        return Attach(node, sphere);
    }

    // A static ground whose top face is at y = 0 (its box keeps mass 1).
    qx::host::SceneNode* Ground(float half_width = 10.0f) {
        qx::host::SceneNode* ground = Node("ground", {0, -0.5f, 0});
        Body(ground, RigidBodyType::Static);
        Box(ground, {2 * half_width, 1, 2 * half_width});
        return ground;
    }

    void Frame(qx::time_value step = frame_step) {
        qx::host::SceneTransformSystem* list[] = {&transforms};
        qx::host::DriveFrame(*system, step, list);
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) Frame();
    }

    // The node's world position as the host's transform system holds it.
    Vector3 Position(const qx::core::Node* node) const {
        return transforms.worlds[node->GetTransform()->index].GetTranslation();
    }
    static btRigidBody& BulletBody(const qx::core::RigidBody* body) { return *body->handle->body; }

    std::vector<CapturedLog::Line> Lines() const { return log.Lines(); }

    // Declared in the order of construction; destroyed in reverse.
    CapturedLog log;
    qx::host::HostTypeRegistry registry;
    qx::host::HostScheduler scheduler;
    physics_test::InstalledServices installed{registry, scheduler};
    qx::host::SceneTransformSystem transforms;
    std::vector<qx::shared_ptr<qx::host::SceneNode>> nodes;
    qx::shared_ptr<qx::bullet::PhysicSystem> system;

private:
    u32 next_uid = 1;
};

}  // namespace world_test

// Every world case runs with no workers and with four.
#define QX_WORLD_TEST_WITH_WORKERS(suite) QX_PHYSICS_WORKER_CASES(suite)
