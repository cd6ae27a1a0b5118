// Ray casts through the physics system on committed scenes: the closest body
// of the shape kinds, the layer filter, how far a ray reaches, rays that hit
// nothing, and casts made while the update task steps the world.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/collision.h"
#include "core/physic_system.h"
#include "core/rigid_body.h"
#include "host/lib/host_log.h"
#include "host/lib/host_scene.h"
#include "host/lib/host_scheduler.h"
#include "host/lib/host_transforms.h"
#include "host/lib/host_type_registry.h"
#include "plugins/physics/physic_system.h"
#include "support/scene_test_support.h"

namespace physics_test {
namespace {

using qx::u32;
using qx::u8;
using qx::Vector3;
using qx::core::PhysicTrace;
using qx::core::RigidBodyType;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The shared scene fixture, with helpers that put bodies of one collision
// each into the system (reported, not committed yet).
class RaycastScene : public PhysicsScene {
protected:
    // Puts a node with a body and one collision at position. The layer and type are set before the
    // body is reported, so the commit that takes it in already sees them.
    qx::core::Node* AddBody(const Vector3& position, qx::core::Collision* collision, u8 layer = 0,
                            RigidBodyType type = RigidBodyType::Static) {
        qx::host::SceneNode* node = Node(position);
        auto* body = new qx::core::RigidBody();
        body->GetParameters()->collision_layer = layer;
        body->GetParameters()->body_type = static_cast<qx::i32>(type);
        node->Attach(body);
        node->Attach(collision);
        system->AddComponent(body);
        system->AddComponent(collision);
        return node;
    }

    qx::core::Node* AddBox(const Vector3& position, u8 layer = 0,
                           RigidBodyType type = RigidBodyType::Static) {
        return AddBody(position, new qx::core::BoxCollision(), layer, type);
    }
};

// A trace that no hit leaves as it was.
PhysicTrace Untouched() {
    PhysicTrace trace;
    trace.position = {7, 7, 7};
    trace.normal = {-7, -7, -7};
    // The node pointer is a marker that is compared and never followed.
    trace.node = reinterpret_cast<qx::core::Node*>(0x7777);
    return trace;
}

// The comparisons are exact on purpose: a miss must not write to the trace at all, not even a
// value close to the old one.
void ExpectUntouched(const PhysicTrace& trace) {
    const PhysicTrace before = Untouched();
    EXPECT_EQ(trace.node, before.node);
    EXPECT_EQ(trace.position.x, before.position.x);
    EXPECT_EQ(trace.position.y, before.position.y);
    EXPECT_EQ(trace.position.z, before.position.z);
    EXPECT_EQ(trace.normal.x, before.normal.x);
}

void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Collision makers for the five kinds, each about one unit across.
qx::core::Collision* UnitBox() { return new qx::core::BoxCollision(); }
qx::core::Collision* UnitSphere() { return new qx::core::SphereCollision(); }
qx::core::Collision* LongCapsule() {  // along X, tip to tip 3, radius 0.5
    auto* capsule = new qx::core::CapsuleCollision();
    capsule->length = 3.0f;
    return capsule;
}
qx::core::Collision* CubeHull() {
    auto* geometry = new qx::host::SceneGeometry("cube hull");
    geometry->SetVertices({{-0.5f, -0.5f, -0.5f},
                           {0.5f, -0.5f, -0.5f},
                           {-0.5f, 0.5f, -0.5f},
                           {0.5f, 0.5f, -0.5f},
                           {-0.5f, -0.5f, 0.5f},
                           {0.5f, -0.5f, 0.5f},
                           {-0.5f, 0.5f, 0.5f},
                           {0.5f, 0.5f, 0.5f}});
    auto* hull = new qx::core::ConvexCollision();
    hull->geometry = geometry;
    return hull;
}
qx::core::Collision* FloorMesh() {  // two triangles spanning [-1, 1] in X and Z at y = 0
    auto* geometry = new qx::host::SceneGeometry("floor mesh");
    geometry->SetVertices({{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}});
    geometry->SetMaterials({"floor"});
    geometry->AddPolygon(0, {0, 2, 1});
    geometry->AddPolygon(0, {0, 3, 2});
    auto* mesh = new qx::core::MeshCollision();
    mesh->geometry = geometry;
    return mesh;
}

// ---------------------------------------------------------------------------

class RaycastShapes : public RaycastScene {};

TEST_P(RaycastShapes, TheHitLiesOnTheSurfaceOfEachShapeKindInWorldSpace) {
    const Vector3 at{3, 1, -2};  // where every body's node sits
    const struct {
        const char* name;
        qx::core::Collision* (*make)();
        Vector3 from;  // relative to the node
        Vector3 direction;
        Vector3 hit;  // relative to the node
        Vector3 normal;
        float tolerance;  // Bullet's ray tests on rounded and hull shapes are approximate
    } cases[] = {
        {"box from above", UnitBox, {0, 10, 0}, {0, -1, 0}, {0, 0.5f, 0}, {0, 1, 0}, 1e-5f},
        {"box from the side",
         UnitBox,
         {-10, 0.2f, 0.1f},
         {1, 0, 0},
         {-0.5f, 0.2f, 0.1f},
         {-1, 0, 0},
         1e-5f},
        {"sphere", UnitSphere, {0, 10, 0}, {0, -1, 0}, {0, 0.5f, 0}, {0, 1, 0}, 2e-3f},
        {"capsule side", LongCapsule, {1, 10, 0}, {0, -1, 0}, {1, 0.5f, 0}, {0, 1, 0}, 2e-3f},
        {"capsule tip", LongCapsule, {10, 0, 0}, {-1, 0, 0}, {1.5f, 0, 0}, {1, 0, 0}, 2e-3f},
        // A hull keeps Bullet's collision margin of 0.04 around its points.
        {"hull", CubeHull, {0.1f, 10, 0.1f}, {0, -1, 0}, {0.1f, 0.54f, 0.1f}, {0, 1, 0}, 2e-3f},
        {"mesh from above",
         FloorMesh,
         {0.3f, 5, 0.4f},
         {0, -1, 0},
         {0.3f, 0, 0.4f},
         {0, 1, 0},
         1e-5f},
        // Mesh triangles are hit from behind too, the normal facing the ray.
        {"mesh from below",
         FloorMesh,
         {0.3f, -5, 0.4f},
         {0, 1, 0},
         {0.3f, 0, 0.4f},
         {0, -1, 0},
         1e-5f},
    };
    for (const auto& c : cases) {
        // One system per case, so that no other body is in the way.
        system = qx::bullet::NewPhysicSystem();
        qx::core::Node* node = AddBody(at, c.make());
        Commit();
        PhysicTrace trace = Untouched();
        const Vector3 from{at.x + c.from.x, at.y + c.from.y, at.z + c.from.z};
        ASSERT_TRUE(system->Raycast(from, c.direction, trace, 0x01, 100.0f)) << c.name;
        EXPECT_EQ(trace.node, node) << c.name;
        ExpectNear(trace.position, {at.x + c.hit.x, at.y + c.hit.y, at.z + c.hit.z}, c.tolerance,
                   c.name);
        ExpectNear(trace.normal, c.normal, 1e-3f, c.name);
    }
}

TEST_P(RaycastShapes, TheClosestOfStackedBodiesWhoseLayerIsInTheMaskIsFound) {
    // Listed bottom-up, so the nearest body is the last one made.
    qx::core::Node* bottom_layer1 = AddBox({0, 0, 0}, 1);
    AddBox({0, 2, 0}, 0);
    qx::core::Node* top_layer0 = AddBox({0, 4, 0}, 0);
    Commit();
    const struct {
        u8 mask;
        qx::core::Node* node;
        float y;
    } cases[] = {
        {0x01, top_layer0, 4.5f},
        {0x02, bottom_layer1, 0.5f},  // through both layer-0 boxes
        {0x03, top_layer0, 4.5f},
        {0xFF, top_layer0, 4.5f},
    };
    for (const auto& c : cases) {
        PhysicTrace trace = Untouched();
        ASSERT_TRUE(system->Raycast({0, 10, 0}, {0, -1, 0}, trace, c.mask, 20.0f))
            << "mask " << int(c.mask);
        EXPECT_EQ(trace.node, c.node) << "mask " << int(c.mask);
        ExpectNear(trace.position, {0, c.y, 0}, 1e-5f, "hit point");
        ExpectNear(trace.normal, {0, 1, 0}, 1e-5f, "normal");
    }
}

TEST_P(RaycastShapes, StaticKinematicAndDynamicBodiesAreHitAlike) {
    const RigidBodyType types[] = {RigidBodyType::Static, RigidBodyType::Kinematic,
                                   RigidBodyType::Dynamic};
    std::vector<qx::core::Node*> placed;
    for (int i = 0; i < 3; ++i) placed.push_back(AddBox({i * 3.0f, 0, 0}, 0, types[i]));
    Commit();
    for (int i = 0; i < 3; ++i) {
        PhysicTrace trace = Untouched();
        ASSERT_TRUE(system->Raycast({i * 3.0f, 10, 0}, {0, -1, 0}, trace, 0x01, 0.0f))
            << "type " << i;
        EXPECT_EQ(trace.node, placed[i]) << "type " << i;
        EXPECT_NEAR(trace.position.y, 0.5f, 1e-3f) << "type " << i;
    }
}

// ---------------------------------------------------------------------------

class RaycastLayers : public RaycastScene {};

TEST_P(RaycastLayers, ABodyIsHitWhenItsLayerIsInTheMask) {
    const struct {
        u8 layer;
        u8 mask;
        bool hit;
    } cases[] = {
        {0, 0x01, true}, {0, 0x02, false}, {0, 0xFE, false}, {3, 0x08, true},  {3, 0xF7, false},
        {7, 0x80, true}, {7, 0xFF, true},  {5, 0x00, false}, {0, 0x00, false},
    };
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i)
        AddBox({i * 2.0f, 0, 0}, cases[i].layer);
    Commit();
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        PhysicTrace trace = Untouched();
        const bool hit =
            system->Raycast({i * 2.0f, 10, 0}, {0, -1, 0}, trace, cases[i].mask, 20.0f);
        EXPECT_EQ(hit, cases[i].hit)
            << "layer " << int(cases[i].layer) << ", mask " << int(cases[i].mask);
        if (hit) {
            EXPECT_EQ(trace.node, nodes[i].get());
        } else {
            ExpectUntouched(trace);
        }
    }
}

TEST_P(RaycastLayers, ABodyWhoseLayerCollidesWithNothingIsNeverHit) {
    // The mask has to be cleared before the box is made and committed, or the body would keep the
    // old one.
    system->layer_masks[5] = 0;  // applied to bodies made from now on
    AddBox({0, 0, 0}, 5);
    qx::core::Node* visible = AddBox({0, -3, 0}, 4);
    Commit();
    PhysicTrace trace = Untouched();
    // The mask 0xFF includes layer 5, and the upper box lies right in the path with its top at
    // 0.5. The ray still passes through it to the lower box, whose top is at -3 + 0.5 = -2.5.
    ASSERT_TRUE(system->Raycast({0, 10, 0}, {0, -1, 0}, trace, 0xFF, 20.0f));
    EXPECT_EQ(trace.node, visible);
    EXPECT_NEAR(trace.position.y, -2.5f, 1e-5f);
}

// ---------------------------------------------------------------------------

class RaycastReach : public RaycastScene {};

TEST_P(RaycastReach, TheRayEndsAtMaxDistanceTimesTheDirectionOr5000TimesWithoutAPositiveDistance) {
    qx::core::Node* box = AddBox({0, 0, 0});  // top face at y = 0.5
    Commit();
    const struct {
        float from_y;
        Vector3 direction;
        float max_distance;
        bool hit;
    } cases[] = {
        {10, {0, -1, 0}, 9.6f, true},
        {10, {0, -1, 0}, 9.4f, false},
        {10, {0, -2, 0}, 4.8f, true},  // the direction is not normalised: 9.6 units
        {10, {0, -2, 0}, 4.7f, false},
        {10, {0, -0.5f, 0}, 19.2f, true},
        {10, {0, -0.5f, 0}, 18.8f, false},
        {4995, {0, -1, 0}, 0, true},  // 0 and below reach 5000 units
        {4995, {0, -1, 0}, -3, true},
        {4995, {0, -1, 0}, nan, true},
        {5010, {0, -1, 0}, 0, false},
        {5010, {0, -1, 0}, -1, false},
        {5010, {0, -1, 0}, 6000, true},
        {9995, {0, -2, 0}, 0, true},  // 5000 times a direction of length 2
        {10010, {0, -2, 0}, 0, false},
    };
    for (const auto& c : cases) {
        PhysicTrace trace = Untouched();
        const bool hit =
            system->Raycast({0, c.from_y, 0}, c.direction, trace, 0x01, c.max_distance);
        EXPECT_EQ(hit, c.hit) << "from y " << c.from_y << ", direction y " << c.direction.y
                              << ", distance " << c.max_distance;
        if (hit) {
            EXPECT_EQ(trace.node, box);
            EXPECT_NEAR(trace.position.y, 0.5f, 2e-2f);  // a long ray's fraction is coarse
        } else {
            ExpectUntouched(trace);
        }
    }
}

// Such input has to be refused with false and an unchanged trace, and it must not harm the world
// for later casts.
TEST_P(RaycastReach, ARayOfNoLengthOrOutsideTheFiniteNumbersHitsNothing) {
    AddBox({0, 0, 0});
    Commit();
    // The first origin lies on the top face of the box, so even a touching point of no length is
    // no hit. In the last case both numbers are finite, but 3e38 times 10 exceeds the largest
    // float, about 3.4e38.
    const struct {
        const char* name;
        Vector3 origin;
        Vector3 direction;
        float max_distance;
    } cases[] = {
        {"zero direction", {0, 0.5f, 0}, {0, 0, 0}, 10},
        {"zero direction, default reach", {0, 10, 0}, {0, 0, 0}, 0},
        {"NaN origin", {nan, 10, 0}, {0, -1, 0}, 20},
        {"infinite origin", {0, inf, 0}, {0, -1, 0}, 20},
        {"NaN direction", {0, 10, 0}, {0, nan, 0}, 20},
        {"infinite direction", {0, 10, 0}, {0, -inf, 0}, 20},
        {"infinite distance", {0, 10, 0}, {0, -1, 0}, inf},
        {"reach beyond the float range", {0, 10, 0}, {0, -3e38f, 0}, 10},
    };
    for (const auto& c : cases) {
        PhysicTrace trace = Untouched();
        // The mask lets the box's layer through, so a miss here comes from the ray itself and not
        // from the filter.
        EXPECT_FALSE(system->Raycast(c.origin, c.direction, trace, 0xFF, c.max_distance)) << c.name;
        ExpectUntouched(trace);
    }
    // The world still answers afterwards.
    PhysicTrace trace = Untouched();
    // An ordinary ray that hits the same box shows that the bad values above left nothing behind
    // in the system.
    EXPECT_TRUE(system->Raycast({0, 10, 0}, {0, -1, 0}, trace, 0xFF, 20));
}

// Nothing is added or committed, so the cast meets a system that has never held a body.
TEST_P(RaycastReach, AnEmptyWorldHasNothingToHit) {
    PhysicTrace trace = Untouched();
    EXPECT_FALSE(system->Raycast({0, 10, 0}, {0, -1, 0}, trace, 0xFF, 0));
    ExpectUntouched(trace);
}

// ---------------------------------------------------------------------------

class RaycastConcurrency : public RaycastScene {};

TEST_P(RaycastConcurrency, RaysCastWhileTheUpdateStepsTheWorldWaitForIt) {
    // A box falls onto a static floor; rays from the test thread meet it while
    // the update task moves it on a worker.
    auto* slab = new qx::core::BoxCollision();
    // The slab's top is at y = 0 and it reaches 5 units to each side, so the falling box ends with
    // its top near y = 1.
    slab->size = {10, 1, 10};
    qx::core::Node* floor = AddBody({0, -0.5f, 0}, slab);
    qx::core::Node* falling = AddBox({0, 3, 0}, 0, RigidBodyType::Dynamic);
    Commit();
    // The transform systems whose pending poses have to be applied after each update.
    qx::host::SceneTransformSystem* const moved[] = {transforms.get()};
    float last_top = 0.0f;
    for (int frame = 0; frame < 60; ++frame) {
        // The update is started and not waited for, so the rays below may come before, during or
        // after its step. Their results must be valid in each case.
        system->Update(qx::time_value(0, 16666667));
        for (int ray = 0; ray < 20; ++ray) {
            PhysicTrace trace = Untouched();
            // The box falls straight down at x = 0 and stays above the floor, so this ray must
            // find it first, however far it has fallen.
            ASSERT_TRUE(system->Raycast({0, 10, 0}, {0, -1, 0}, trace, 0x01, 20.0f));
            ASSERT_EQ(trace.node, falling) << "frame " << frame;
            // Between resting on the floor and where it started.
            EXPECT_GT(trace.position.y, 0.9f);
            // The box starts with its top at 3 + 0.5; the small allowance is for rounding.
            EXPECT_LT(trace.position.y, 3.5f + 1e-3f);
            last_top = trace.position.y;
            PhysicTrace beside = Untouched();
            // At x = 2 the ray clears the box, which ends at 0.5, and still meets the slab. So a
            // cast sees the static floor as well while the box moves.
            ASSERT_TRUE(system->Raycast({2, 10, 0}, {0, -1, 0}, beside, 0x01, 20.0f));
            EXPECT_EQ(beside.node, floor);
        }
        // The update has to be over before the poses it left pending are applied and the next
        // commit runs; otherwise the loop would change the transforms under the running task.
        system->IsUpdateDone(true);
        for (auto* t : moved) t->ApplyPending();
        Commit();
    }
    // The top started at 3.5, so the last ray must have seen it at least half a unit lower.
    // Without this check a world that never moved would pass the test.
    EXPECT_LT(last_top, 3.0f) << "the box has fallen";
}

// A suite of TEST_P tests runs nothing until it is instantiated, so a new suite in these tests
// needs a line of its own here.
QX_PHYSICS_SCENE_WITH_WORKERS(RaycastShapes);
QX_PHYSICS_SCENE_WITH_WORKERS(RaycastLayers);
QX_PHYSICS_SCENE_WITH_WORKERS(RaycastReach);
QX_PHYSICS_SCENE_WITH_WORKERS(RaycastConcurrency);

}  // namespace
}  // namespace physics_test
