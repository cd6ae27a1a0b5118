#pragma once
// The demo's scene, built the way a host engine builds one: nodes with a
// transform, a rigid body and collisions (and joints) made by the physics
// plug-in's factory, reported to the physics system.
//
// - layer 0: the ground, a static triangle-mesh bowl;
// - layer 1: the pile of boxes, spheres, capsules and convex hulls dropped
//   onto it, a chain of spheres on spherical joints hanging from a fixed
//   point, and a box on a 6-DOF joint with a sliding and a swinging limit;
// - layer 2: a few bodies that fall through the pile onto the ground.
#include <vector>

#include "core/physic_system.h"
#include "core/physic_system_plugin.h"
#include "foundation/math/vector.h"
#include "host/lib/host_scene.h"
#include "host/lib/host_transforms.h"

namespace qx::demo {

enum Layer : u8 { ground_layer = 0, pile_layer = 1, ghost_layer = 2 };

struct SceneBody {
    host::SceneNode* node;  // held by DemoScene::nodes
    core::RigidBody* body;  // held by the node's table
    host::SceneTransform* transform;
    const char* kind;
};

// A joint and the two nodes it ties; `other` may have no rigid body (a fixed
// point of the world).
struct SceneJoint {
    core::Joint* joint;
    host::SceneNode* own;
    host::SceneNode* other;
};

// The limits given to the 6-DOF joint.
struct D6Limits {
    static constexpr float slide = 0.5f;  // along Y, either way
    static constexpr float swing = 0.5f;  // about Z, radians, either way
};

class DemoScene {
public:
    static constexpr int chain_links = 8;
    static constexpr int ghost_count = 4;

    explicit DemoScene(core::IPhysicSystemPlugin& plugin);
    // Releases the physics system first (it lets go of every component it
    // holds), then the nodes with their components, then the transforms'
    // system.
    ~DemoScene();
    DemoScene(const DemoScene&) = delete;
    DemoScene& operator=(const DemoScene&) = delete;

    // Makes the physics system and every object of the scene with pile_bodies
    // bodies in the pile, and reports them to the system. False when the
    // plug-in made no physics system or ran out of memory.
    bool Build(int pile_bodies);

    core::IPhysicSystem& System() const { return *system_; }
    host::SceneTransformSystem& Transforms() const { return *transforms_; }

    std::vector<SceneBody> pile;
    std::vector<SceneBody> chain;  // from the fixed end on
    std::vector<SceneBody> ghosts;
    SceneBody d6_box{};
    std::vector<SceneJoint> chain_joints;  // chain_joints[i] holds chain[i]
    SceneJoint d6_joint{};
    SceneBody ground{};

private:
    host::SceneNode* MakeNode(const char* name, const Vector3& position,
                              const Vector3& rotation = {});
    SceneBody MakeBody(const char* name, const char* kind, const Vector3& position,
                       const Vector3& rotation, u8 layer);
    // A collision of the body's node: attached, then reported.
    bool AddCollision(const SceneBody& body, core::Collision* collision, float mass);
    bool AddJoint(core::Joint* joint, host::SceneNode* own, host::SceneNode* other,
                  const Vector3& pivot_own, const Vector3& pivot_other, SceneJoint& made);
    bool AddShape(const SceneBody& body, int kind_index);

    bool BuildGround();
    bool BuildPile(int count);
    bool BuildChain();
    bool BuildD6();
    bool BuildGhosts();

    core::IPhysicSystemPlugin& plugin_;
    shared_ptr<core::IPhysicSystem> system_;
    shared_ptr<host::SceneTransformSystem> transforms_;
    std::vector<shared_ptr<host::SceneNode>> nodes_;
    shared_ptr<host::SceneGeometry> ground_mesh_;
    shared_ptr<host::SceneGeometry> hull_;
    u32 next_uid_ = 1;
    u32 random_ = 12345;  // the scene is the same on every run
};

}  // namespace qx::demo
