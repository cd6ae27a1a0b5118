// Transforms as the physics code sees them: a node's transform lookup, world
// matrices, the pending list the simulation appends to, and the host's
// transform system that owns and applies them.
#include <gtest/gtest.h>

#include "core/rigid_body.h"
#include "core/support/scene_testing.h"
#include "core/transform.h"
#include "host/lib/host_scene.h"
#include "host/lib/host_transforms.h"

namespace {

using namespace qx::core;
using qx::host::SceneNode;
using qx::host::SceneTransform;
using qx::host::SceneTransformSystem;

// Element by element, so that 0 and -0 count as equal.
bool SameMatrix(const qx::Matrix4& a, const qx::Matrix4& b) {
    // Reads twelve consecutive floats starting at m00, so it relies on the matrix elements lying
    // next to each other in memory.
    const float* x = &a.m00;
    const float* y = &b.m00;
    for (int i = 0; i < 12; ++i) {
        if (x[i] != y[i]) return false;
    }
    return true;
}

// The x part ends up in m03, the one element most tests below look at to tell matrices apart.
qx::Matrix4 Translation(float x, float y, float z) {
    return qx::Matrix4::TranslationMatrix({x, y, z});
}

class Transforms : public scene_testing::ServicesTest {};

TEST_F(Transforms, NodeFindsItsTransformByElementIndex) {
    // The element at the slot is taken as a transform unchecked, so every
    // component here is one.
    qx::shared_ptr<SceneNode> node = new SceneNode(1, "n");
    qx::shared_ptr<SceneTransform> a = new SceneTransform();
    qx::shared_ptr<SceneTransform> b = new SceneTransform();
    qx::shared_ptr<SceneTransform> t = new SceneTransform();
    node->Attach(a.get());
    node->Attach(b.get());
    node->components.push_front(t.get());  // growth to 4, then slot 2: order 2, 0, 1
    // The lookup cases only mean something if element order and storage slots differ, so the test
    // stops here if they do not.
    ASSERT_EQ(node->components.order[0], 2u);

    const struct {
        qx::u8 slot;
        Component* expected;
    } cases[] = {
        {0xFF, nullptr}, {0, t.get()},  // the first order entry, wherever that component sits
        {1, a.get()},    {2, b.get()}, {3, nullptr},  // past the end of the table
        {0xFE, nullptr},
    };
    // The slot is a position in the order table, not in storage. With the order 2, 0, 1, slot 0
    // leads to storage slot 2, which holds t, and slot 1 to storage slot 0, which holds a. Slot 3
    // lies within the capacity of 4 but beyond the three elements, so it yields null, as 0xFE and
    // 0xFF do.
    for (const auto& c : cases) {
        node->transform_slot = c.slot;
        EXPECT_EQ(static_cast<Component*>(node->GetTransform()), c.expected) << int(c.slot);
    }
}

// Follows the slot through each change. Attaching a and then t puts t at 1; b in front makes the
// order b, a, t, so the slot has to move to 2; detaching a brings it back to 1. A slot left
// unadjusted would make GetTransform treat a rigid body as a transform.
TEST_F(Transforms, HostNodeKeepsItsTransformSlotWhileComponentsComeAndGo) {
    qx::shared_ptr<SceneNode> node = new SceneNode(1, "n");
    qx::shared_ptr<SceneTransform> t = new SceneTransform();
    qx::shared_ptr<RigidBody> a = new RigidBody();
    qx::shared_ptr<RigidBody> b = new RigidBody();
    EXPECT_EQ(node->GetTransform(), nullptr);
    node->Attach(a.get());
    node->AttachTransform(t.get());
    EXPECT_EQ(node->transform_slot, 1);
    node->AttachFront(b.get());
    EXPECT_EQ(node->GetTransform(), t.get());
    EXPECT_TRUE(node->Detach(a.get()));
    EXPECT_EQ(node->GetTransform(), t.get());
    EXPECT_EQ(a->node, nullptr);
    // Detaching gives back the node's reference, leaving only the test's.
    EXPECT_EQ(a->reference_count.load(), 1u);
    // The body is no longer among the components, so a second Detach reports false.
    EXPECT_FALSE(node->Detach(a.get()));
    EXPECT_TRUE(node->Detach(t.get()));
    EXPECT_EQ(node->transform_slot, SceneNode::no_transform);
    EXPECT_EQ(node->GetTransform(), nullptr);
    // b is still attached, so the front position is what makes the slot 0 here rather than 1.
    node->AttachTransform(t.get(), /*front=*/true);
    EXPECT_EQ(node->transform_slot, 0);
    EXPECT_EQ(node->GetTransform(), t.get());
    EXPECT_EQ(t->node, node.get());
}

TEST_F(Transforms, WorldIsTheSystemsMatrixOrElseTheLocalOne) {
    qx::shared_ptr<SceneTransformSystem> system = new SceneTransformSystem();
    // Never bound to a system, so GetWorld has only the local matrix to return.
    qx::shared_ptr<SceneTransform> unbound = new SceneTransform({1, 2, 3});
    const qx::Matrix4 expected_local = Translation(1, 2, 3);
    EXPECT_TRUE(SameMatrix(unbound->GetWorld(), expected_local))
        << "identity rotation, translation (1, 2, 3)";

    qx::shared_ptr<SceneTransform> turned =
        new SceneTransform({0, 0, 1}, {0.5f, 1.0f, 0.25f}, {2, 2, 2});
    EXPECT_TRUE(SameMatrix(turned->GetWorld(), qx::Matrix4::TransformationMatrix(
                                                   {0, 0, 1}, {0.5f, 1.0f, 0.25f}, {2, 2, 2})));

    // Worlds whose element order differs from their slot order.
    system->worlds.push_back(Translation(10, 0, 0));
    system->worlds.push_back(Translation(20, 0, 0));
    system->worlds.push_front(Translation(30, 0, 0));
    ASSERT_EQ(system->worlds.order[0], 2u);
    const struct {
        qx::u32 index;
        float x;  // translation expected; 1 is the local matrix
    } cases[] = {{0, 30}, {1, 10}, {2, 20}, {3, 1}, {0xFFFFFFFF, 1}};
    for (const auto& c : cases) {
        qx::shared_ptr<SceneTransform> t = new SceneTransform({1, 2, 3});
        // Bound directly instead of through AddComponent, which would assign an index and add a
        // world of its own. The index can then be set by hand, including 3 and 0xFFFFFFFF, which
        // are past the end and fall back to the local matrix.
        Component::SetSystem(t.get(), system.get());
        t->index = c.index;
        EXPECT_EQ(t->GetWorld().m03, c.x) << c.index;
        // The system never registered this transform, so the binding is undone the same direct way
        // before t is released.
        Component::SetSystem(t.get(), nullptr);
    }
}

TEST_F(Transforms, SetWorldAppendsInOrderGrowingTheList) {
    qx::shared_ptr<SceneTransformSystem> system = new SceneTransformSystem();
    qx::shared_ptr<SceneTransform> t = new SceneTransform();
    // Capacity starts at 2 and doubles when a record no longer fits: the third record takes it to
    // 4 and the fifth to 8.
    const qx::u32 capacities[] = {2, 2, 4, 4, 8};
    for (int i = 0; i < 5; ++i) {
        system->SetWorld(t.get(), Translation(float(i), 0, 0));
        EXPECT_EQ(system->pending.capacity(), capacities[i]) << "after record " << i + 1;
    }
    ASSERT_EQ(system->pending.size(), 5u);
    for (qx::u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(system->pending[i].transform, t.get());
        EXPECT_EQ(system->pending[i].world.m03, float(i));
    }
    // Since a record does not keep its transform alive, the transform has to live until the list
    // is applied or cleared.
    EXPECT_EQ(t->reference_count.load(), 1u) << "records hold no reference";
}

TEST_F(Transforms, HostSystemOwnsTransformsAndAppliesPendingMatrices) {
    qx::shared_ptr<SceneTransformSystem> system = new SceneTransformSystem();
    qx::shared_ptr<SceneTransformSystem> other = new SceneTransformSystem("Other");
    qx::shared_ptr<SceneTransform> first = new SceneTransform({1, 0, 0});
    qx::shared_ptr<SceneTransform> second = new SceneTransform({2, 0, 0});
    qx::shared_ptr<SceneTransform> foreign = new SceneTransform({3, 0, 0});
    qx::shared_ptr<RigidBody> body = new RigidBody();
    system->AddComponent(first.get());
    system->AddComponent(second.get());
    system->AddComponent(first.get());  // already bound: ignored
    system->AddComponent(body.get());   // not a transform: ignored
    other->AddComponent(foreign.get());
    EXPECT_EQ(first->index, 0u);
    // Indices follow the order of adding. The repeated add of first made no third world, which the
    // count of 2 confirms.
    EXPECT_EQ(second->index, 1u);
    EXPECT_EQ(system->worlds.count, 2u);
    EXPECT_EQ(body->system, nullptr);
    EXPECT_EQ(first->system, system.get());
    EXPECT_EQ(second->GetWorld().m03, 2.0f) << "a new transform's world is its local matrix";

    // Records are applied in the order they were appended, so first gets 5 and then 7, with the
    // record for second in between.
    system->SetWorld(first.get(), Translation(5, 0, 0));
    system->SetWorld(second.get(), Translation(6, 0, 0));
    system->SetWorld(first.get(), Translation(7, 0, 0));
    system->SetWorld(foreign.get(), Translation(8, 0, 0));
    EXPECT_EQ(first->GetWorld().m03, 1.0f) << "nothing changes before the host applies the list";

    // Taken before applying, to show that the list is emptied but keeps its memory for the next
    // round of records.
    const qx::u32 capacity = system->pending.capacity();
    system->ApplyPending();
    EXPECT_EQ(first->GetWorld().m03, 7.0f) << "the last record wins";
    EXPECT_EQ(second->GetWorld().m03, 6.0f);
    EXPECT_EQ(foreign->GetWorld().m03, 3.0f) << "another system's transform is left alone";
    EXPECT_TRUE(system->pending.empty());
    EXPECT_EQ(system->pending.capacity(), capacity);

    // Removing first does not shift the worlds behind it: second keeps index 1 and still finds its
    // matrix there. Closing the gap would require renumbering every later transform.
    system->RemoveComponent(first.get());
    EXPECT_EQ(first->system, nullptr);
    EXPECT_EQ(second->index, 1u);
    EXPECT_EQ(second->GetWorld().m03, 6.0f);
    other->RemoveComponent(foreign.get());
    system->RemoveComponent(second.get());
}

TEST_F(Transforms, HostGeometryHoldsVerticesPolygonsAndMaterials) {
    qx::shared_ptr<qx::host::SceneGeometry> geometry = new qx::host::SceneGeometry("tetra");
    // The setup steps are assertions that end the test on failure, because the checks below index
    // straight into the arrays they fill.
    ASSERT_TRUE(geometry->SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
    ASSERT_TRUE(geometry->SetMaterials({"stone", "moss"}));
    ASSERT_TRUE(geometry->AddPolygon(0, {0, 1, 2}));
    ASSERT_TRUE(geometry->AddPolygon(1, {0, 2, 3, 1}));
    EXPECT_STREQ(geometry->name.text(), "tetra");
    ASSERT_EQ(geometry->vertices.count, 4u);
    EXPECT_EQ(geometry->vertices[3].z, 1.0f);
    ASSERT_EQ(geometry->polygons.count, 2u);
    EXPECT_EQ(geometry->polygons[0].vertex_count, 3);
    EXPECT_EQ(geometry->polygons[1].vertex_count, 4);
    EXPECT_EQ(geometry->polygons[1].material, 1);
    EXPECT_EQ(geometry->polygons[1].binding[3], 1u);
    // Polygon 0 was built from vertices 0, 1, 2, so its last binding must still be 2 after polygon
    // 1 was added.
    EXPECT_EQ(geometry->polygons[0].binding[2], 2u) << "earlier polygons survive a later one";
    ASSERT_EQ(geometry->material_names.count, 2u);
    EXPECT_STREQ(geometry->material_names[1].text(), "moss");
}

}  // namespace
