#include "host/demo/physics_scene.h"

#include <string>

#include "host/demo/bowl_ground.h"

namespace qx::demo {

namespace {

constexpr u8 Bit(u8 layer) { return static_cast<u8>(1u << layer); }

// Where the fixed ends of the two joint set-ups hang.
constexpr Vector3 chain_anchor{-12.0f, 9.0f, 0.0f};
constexpr float chain_radius = 0.25f;
constexpr float chain_spacing = 0.6f;  // centre to centre; the pivots meet halfway
constexpr Vector3 d6_anchor{10.0f, 8.0f, 0.0f};

// A hull of ten points: a lopsided, squashed octahedron around the origin.
void FillHull(host::SceneGeometry& hull) {
    hull.SetVertices({{0.55f, 0.0f, 0.0f},
                      {-0.45f, 0.0f, 0.0f},
                      {0.0f, 0.35f, 0.0f},
                      {0.0f, -0.35f, 0.0f},
                      {0.0f, 0.0f, 0.5f},
                      {0.0f, 0.0f, -0.5f},
                      {0.3f, 0.25f, 0.3f},
                      {-0.3f, -0.25f, 0.3f},
                      {0.3f, -0.25f, -0.3f},
                      {-0.25f, 0.25f, -0.3f}});
}

}  // namespace

DemoScene::DemoScene(core::IPhysicSystemPlugin& plugin) : plugin_(plugin) {}

DemoScene::~DemoScene() {
    system_ = nullptr;
    pile.clear();
    chain.clear();
    ghosts.clear();
    chain_joints.clear();
    nodes_.clear();
    ground_mesh_ = nullptr;
    hull_ = nullptr;
    transforms_ = nullptr;
}

host::SceneNode* DemoScene::MakeNode(const char* name, const Vector3& position,
                                     const Vector3& rotation) {
    auto* node = new host::SceneNode(next_uid_++, name);
    nodes_.emplace_back(node);
    auto* transform = new host::SceneTransform(position, rotation);
    node->AttachTransform(transform);
    transforms_->AddComponent(transform);
    return node;
}

SceneBody DemoScene::MakeBody(const char* name, const char* kind, const Vector3& position,
                              const Vector3& rotation, u8 layer) {
    host::SceneNode* node = MakeNode(name, position, rotation);
    SceneBody made{node, nullptr, static_cast<host::SceneTransform*>(node->GetTransform()), kind};
    core::RigidBody* body = plugin_.MakeRigidBody();
    if (!body) return made;
    node->Attach(body);
    core::RigidBody::Parameters* parameters = body->GetParameters();
    if (!parameters) return made;
    parameters->collision_layer = layer;
    parameters->linear_damping = 0.1f;
    parameters->angular_damping = 0.6f;  // lets spheres and capsules stop rolling
    // The body's friction comes from the second value; rough bodies heap up.
    parameters->friction = 0.9f;
    parameters->second_friction = 0.9f;
    system_->AddComponent(body);
    made.body = body;
    return made;
}

bool DemoScene::AddCollision(const SceneBody& body, core::Collision* collision, float mass) {
    if (!collision) return false;
    collision->mass = mass;
    body.node->Attach(collision);
    system_->AddComponent(collision);
    return true;
}

bool DemoScene::AddJoint(core::Joint* joint, host::SceneNode* own, host::SceneNode* other,
                         const Vector3& pivot_own, const Vector3& pivot_other, SceneJoint& made) {
    if (!joint) return false;
    joint->pivot_a = pivot_own;
    joint->pivot_b = pivot_other;
    joint->connected = other;
    own->Attach(joint);
    system_->AddComponent(joint);
    made = {joint, own, other};
    return true;
}

bool DemoScene::Build(int pile_bodies) {
    transforms_ = new host::SceneTransformSystem();
    system_ = plugin_.MakePhysicSystem();
    if (!system_) return false;
    // The ground meets every layer; the pile and the layer-2 bodies each meet
    // the ground and their own layer only, so the layer-2 bodies fall through
    // the pile.
    system_->layer_masks[ground_layer] = Bit(ground_layer) | Bit(pile_layer) | Bit(ghost_layer);
    system_->layer_masks[pile_layer] = Bit(ground_layer) | Bit(pile_layer);
    system_->layer_masks[ghost_layer] = Bit(ground_layer) | Bit(ghost_layer);
    system_->OnCollisionLayerMasksChanged();
    return BuildGround() && BuildPile(pile_bodies) && BuildChain() && BuildD6() && BuildGhosts();
}

bool DemoScene::BuildGround() {
    ground_mesh_ = BowlGround::MakeGeometry();
    if (!ground_mesh_) return false;
    ground = MakeBody("ground", "mesh", {}, {}, ground_layer);
    if (!ground.body) return false;
    ground.body->GetParameters()->body_type = static_cast<i32>(core::RigidBodyType::Static);
    core::MeshCollision* mesh = plugin_.MakeMeshCollision();
    if (!mesh) return false;
    mesh->geometry = ground_mesh_.get();
    return AddCollision(ground, mesh, 0.0f);
}

bool DemoScene::AddShape(const SceneBody& body, int kind_index) {
    switch (kind_index) {
        case 0: {
            core::BoxCollision* box = plugin_.MakeBoxCollision();
            if (box) box->size = Vector3(0.9f, 0.7f, 0.8f);
            return AddCollision(body, box, 1.0f);
        }
        case 1: {
            core::SphereCollision* sphere = plugin_.MakeSphereCollision();
            if (sphere) sphere->radius = 0.45f;
            return AddCollision(body, sphere, 1.0f);
        }
        case 2: {
            core::CapsuleCollision* capsule = plugin_.MakeCapsuleCollision();
            if (capsule) {
                capsule->length = 1.1f;
                capsule->radius = 0.3f;
            }
            return AddCollision(body, capsule, 1.0f);
        }
        default: {
            core::ConvexCollision* convex = plugin_.MakeConvexCollision();
            if (convex) convex->geometry = hull_.get();
            return AddCollision(body, convex, 1.0f);
        }
    }
}

bool DemoScene::BuildPile(int count) {
    static constexpr const char* kinds[] = {"box", "sphere", "capsule", "hull"};
    hull_ = new host::SceneGeometry("demo/hull");
    FillHull(*hull_);
    // Columns of a 4 x 4 grid, one layer of 16 above the other, each body
    // nudged and turned a little so that the columns topple into a pile.
    constexpr int per_side = 4;
    constexpr float spacing = 1.3f;
    for (int i = 0; i < count; ++i) {
        const int column = i % (per_side * per_side);
        const int level = i / (per_side * per_side);
        auto jitter = [this](float scale) {
            random_ = random_ * 1664525u + 1013904223u;
            return scale * (static_cast<float>(random_ >> 8) / 16777216.0f - 0.5f);
        };
        constexpr float middle = (per_side - 1) / 2.0f;
        const Vector3 position(
            spacing * (static_cast<float>(column % per_side) - middle) + jitter(0.3f),
            1.0f + 1.2f * static_cast<float>(level),
            spacing * (static_cast<float>(column / per_side) - middle) + jitter(0.3f));
        const Vector3 rotation(jitter(1.0f), jitter(3.0f), jitter(1.0f));
        const int kind = i % 4;
        const std::string name = std::string("pile/") + kinds[kind] + std::to_string(i);
        SceneBody body = MakeBody(name.c_str(), kinds[kind], position, rotation, pile_layer);
        if (!body.body || !AddShape(body, kind)) return false;
        pile.push_back(body);
    }
    return true;
}

bool DemoScene::BuildChain() {
    // The first link hangs from a fixed point (a node without a body), each
    // further link from the one before; the chain starts out level and
    // swings down.
    host::SceneNode* anchor = MakeNode("chain/anchor", chain_anchor);
    const float half = chain_spacing / 2.0f;
    host::SceneNode* previous = anchor;
    for (int i = 0; i < chain_links; ++i) {
        const Vector3 position(chain_anchor.x + chain_spacing * static_cast<float>(i) + half,
                               chain_anchor.y, chain_anchor.z);
        const std::string name = "chain/link" + std::to_string(i);
        SceneBody link = MakeBody(name.c_str(), "sphere", position, {}, pile_layer);
        if (!link.body) return false;
        core::SphereCollision* sphere = plugin_.MakeSphereCollision();
        if (sphere) sphere->radius = chain_radius;
        if (!AddCollision(link, sphere, 1.0f)) return false;
        SceneJoint joint{};
        const Vector3 previous_pivot = previous == anchor ? Vector3() : Vector3(half, 0.0f, 0.0f);
        if (!AddJoint(plugin_.MakeSphericalJoint(), link.node, previous, {-half, 0.0f, 0.0f},
                      previous_pivot, joint))
            return false;
        chain.push_back(link);
        chain_joints.push_back(joint);
        previous = link.node;
    }
    return true;
}

bool DemoScene::BuildD6() {
    // A unit box hanging by the middle of its top face from a fixed point:
    // it may slide up and down and swing about Z within its limits, nothing
    // else. A push along X at its creation swings it against the limit.
    host::SceneNode* anchor = MakeNode("d6/anchor", d6_anchor);
    d6_box =
        MakeBody("d6/box", "box", {d6_anchor.x, d6_anchor.y - 0.5f, d6_anchor.z}, {}, pile_layer);
    if (!d6_box.body) return false;
    d6_box.body->GetParameters()->impulse = Vector3(3.0f, 0.0f, 0.0f);
    core::BoxCollision* box = plugin_.MakeBoxCollision();
    if (!AddCollision(d6_box, box, 1.0f)) return false;
    core::D6Joint* joint = plugin_.MakeD6Joint();
    if (!joint) return false;
    using core::AxisLock;
    joint->limit_flags =
        AxisLock::LinearY | AxisLock::AngularX | AxisLock::AngularY | AxisLock::AngularZ;
    joint->limits[1] = {-D6Limits::slide, D6Limits::slide};
    joint->limits[3] = {0.0f, 0.0f};
    joint->limits[4] = {0.0f, 0.0f};
    joint->limits[5] = {-D6Limits::swing, D6Limits::swing};
    return AddJoint(joint, d6_box.node, anchor, {0.0f, 0.5f, 0.0f}, {}, d6_joint);
}

bool DemoScene::BuildGhosts() {
    // In the middle of the falling pile, so that they pass through it; low
    // enough that they do not reach the ground faster than a third of their
    // size per step, which would let them tunnel through the mesh.
    for (int i = 0; i < ghost_count; ++i) {
        const Vector3 position(i % 2 ? 0.8f : -0.8f, 6.0f + static_cast<float>(i),
                               i / 2 ? 0.8f : -0.8f);
        const std::string name = "ghost/" + std::to_string(i);
        const bool round = i % 2 == 0;
        SceneBody body =
            MakeBody(name.c_str(), round ? "sphere" : "box", position, {}, ghost_layer);
        if (!body.body || !AddShape(body, round ? 1 : 0)) return false;
        ghosts.push_back(body);
    }
    return true;
}

}  // namespace qx::demo
