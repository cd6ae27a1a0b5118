#pragma once
// The box scenes the physics benches measure, built through kinetra the way
// the reference host builds a scene: a static ground whose top is y = 0 and
// unit boxes above it in a block of columns x columns x layers, 1.2 apart,
// each on a node with a transform of the scene's transform system, a rigid
// body and one box collision. The scene installs its own registry and
// scheduler as the module's services while it lives.
#include <vector>

#include "core/collision.h"
#include "core/rigid_body.h"
#include "foundation/time_value.h"
#include "host/lib/frame_driver.h"
#include "host/lib/host_log.h"
#include "host/lib/host_scene.h"
#include "host/lib/host_scheduler.h"
#include "host/lib/host_transforms.h"
#include "host/lib/host_type_registry.h"
#include "plugins/physics/physic_system.h"

namespace qx::bench {

constexpr float box_spacing = 1.2f;
const time_value frame_step{0, 16'666'667};  // 60 Hz

// The starting positions of a block of boxes above the ground.
inline std::vector<Vector3> BoxPositions(int columns, int layers) {
    std::vector<Vector3> positions;
    const float offset = (columns - 1) * box_spacing / 2;
    for (int y = 0; y < layers; ++y)
        for (int x = 0; x < columns; ++x)
            for (int z = 0; z < columns; ++z)
                positions.push_back(
                    {x * box_spacing - offset, 1.0f + y * box_spacing, z * box_spacing - offset});
    return positions;
}

class KinetraBoxScene {
public:
    explicit KinetraBoxScene(u32 workers) : scheduler(workers) {
        Activate();
        system = static_cast<bullet::PhysicSystem*>(bullet::NewPhysicSystem());
    }
    ~KinetraBoxScene() {
        system = nullptr;
        nodes.clear();
        g_task_system = nullptr;
        g_type_registry = nullptr;
    }
    KinetraBoxScene(const KinetraBoxScene&) = delete;
    KinetraBoxScene& operator=(const KinetraBoxScene&) = delete;

    // Sets this scene's services as the module's (several scenes may live at once).
    void Activate() {
        g_type_registry = &registry;
        g_task_system = &scheduler;
    }

    // A node at position with a rigid body and one box (attached, not yet reported).
    void MakeBox(const Vector3& position, const Vector3& size, core::RigidBodyType type) {
        nodes.emplace_back(new host::SceneNode(static_cast<u32>(nodes.size() + 1), "box"));
        host::SceneNode* node = nodes.back().get();
        auto* transform = new host::SceneTransform(position);
        node->AttachTransform(transform);
        transforms.AddComponent(transform);
        auto* body = new core::RigidBody();
        body->GetParameters()->body_type = static_cast<i32>(type);
        auto* box = new core::BoxCollision();
        box->size = size;
        node->Attach(body);
        node->Attach(box);
        components.push_back(body);
        components.push_back(box);
    }
    // The ground, then a block of unit boxes.
    void MakeGroundAndBoxes(int columns, int layers) {
        MakeBox({0, -0.5f, 0}, {400, 1, 400}, core::RigidBodyType::Static);
        for (const Vector3& position : BoxPositions(columns, layers))
            MakeBox(position, {1, 1, 1}, core::RigidBodyType::Dynamic);
    }
    void ReportAll() {
        for (core::Component* component : components) system->AddComponent(component);
        components.clear();
    }
    void CommitAll() {
        system->Commit();
        system->IsCommitDone(true);
    }
    // One frame of the host: update, wait, apply the moved bodies, commit, wait.
    void Frame() {
        host::SceneTransformSystem* list[] = {&transforms};
        host::DriveFrame(*system, frame_step, list);
    }

    host::HostLog log;  // the commit's report lines go here
    host::HostTypeRegistry registry;
    host::HostScheduler scheduler;
    host::SceneTransformSystem transforms;
    std::vector<shared_ptr<host::SceneNode>> nodes;
    std::vector<core::Component*> components;
    shared_ptr<bullet::PhysicSystem> system;
};

}  // namespace qx::bench
