// The commit task on real Bullet worlds: its report line, the order of its
// steps, and what it does with removed, re-added and changed components.
#include <gtest/gtest.h>

#include <BulletCollision/CollisionShapes/btCompoundShape.h>

#include <functional>
#include <vector>

#include "core/joint.h"
#include "cstl/support/allocation_failure.h"
#include "foundation/stored_call.h"
#include "physics/support/shape_test_support.h"
#include "physics/support/world_test_support.h"

namespace world_test {
namespace {

using Line = CapturedLog::Line;

// Drives commits on real worlds and checks what they leave in the log, in Bullet's world and in
// the component handles. Most tests change components between frames, let a frame run the commit,
// and compare the result; the first one calls Commit and IsCommitDone itself to keep the physics
// step out. Report builds the expected log line, and Probe looks at the state in the middle of a
// commit. Removed components are still read afterwards, which works because a node or a shared
// pointer keeps them alive.
Line Report(u32 created, u32 deleted, u32 updated) {
    return {"debug", "Bullet: " + std::to_string(created) + " bodies to create, " +
                         std::to_string(deleted) + " to delete, " + std::to_string(updated) +
                         " to update"};
}

// A call queued on the commit queue that runs a check when the commit runs it.
class Probe final : public qx::stored_call_rval<void> {
public:
    explicit Probe(std::function<void()> check) : check(std::move(check)) {}
    // The future is marked last, so whoever waits on it finds the check finished and the run
    // counted.
    void call() override {
        check();
        ++runs;
        future->mark_done();
    }
    // The check may capture a test's locals by reference, so it has to run while they are still in
    // scope.
    std::function<void()> check;
    int runs = 0;
};

// Reads through the handle and its compound without a check, so the body must have been through
// the commit that creates them.
int ChildrenOf(const qx::core::RigidBody* body) {
    return body->handle->compound->getNumChildShapes();
}

class CommitOrder : public ::testing::TestWithParam<u32> {};

TEST_P(CommitOrder, EmptyCommitLogsNothingTouchesNothingAndStillFlipsThePairs) {
    World host(GetParam());
    host.Ground();
    host.Frame();
    const std::vector<Line> logged = host.Lines();
    const int objects = host.bullet().getNumCollisionObjects();
    const qx::u8 front = host.physics().current_pairs;

    // Calling the commit directly, with no step in between, shows that the flip belongs to the
    // commit: index 0 becomes 1, and the second commit brings it back to 0.
    host.physics().Commit();
    host.physics().IsCommitDone(true);
    EXPECT_EQ(host.physics().current_pairs, 1 - front);
    host.physics().Commit();
    host.physics().IsCommitDone(true);
    EXPECT_EQ(host.physics().current_pairs, front);
    // The whole log is compared, so even a report of three zeros would fail here.
    EXPECT_EQ(host.Lines(), logged);
    EXPECT_EQ(host.bullet().getNumCollisionObjects(), objects);
}

TEST_P(CommitOrder, ReportCountsBodiesToCreateDeleteAndUpdateInThatOrder) {
    World host(GetParam());
    qx::host::SceneNode* first = host.Node("first");
    qx::core::RigidBody* doomed = host.Body(first);
    host.Box(first);
    qx::host::SceneNode* second = host.Node("second", {5, 0, 0});
    host.Body(second);
    host.Box(second);
    host.Frame();

    host.physics().RemoveComponent(doomed);
    host.Box(second, {1, 1, 1}, 1.0f, {0, 1, 0});  // dirties the second body
    for (int i = 0; i < 2; ++i) {
        qx::host::SceneNode* added = host.Node("added", {10.0f + 3 * i, 0, 0});
        host.Body(added);
        host.Box(added);
    }
    host.Frame();
    // A new body counts as created and as updated. The first commit therefore gives 2, 0, 2; the
    // second gives 2 new, 1 deleted, and 3 updated, the two new ones plus the body that got
    // another box.
    EXPECT_EQ(host.Lines(), (std::vector<Line>{Report(2, 0, 2), Report(2, 1, 3)}));
}

TEST_P(CommitOrder, QueuedCallsRunOnceTheWorldIsUpToDateAndBeforeNewBodiesGetTheirSettings) {
    World host(GetParam());
    qx::host::SceneNode* node = host.Node("box");
    qx::core::RigidBody* body = host.Body(node);
    host.Box(node);
    bool in_world = false;
    bool settings_waiting = false;
    qx::shared_ptr<Probe> probe = new Probe([&] {
        // A broadphase proxy exists only while the body is in a Bullet world, so it serves as the
        // test for having been inserted.
        in_world = body->handle && World::BulletBody(body).getBroadphaseHandle() != nullptr;
        // The parameter block is still attached at this point, which places the queued call before
        // the step that applies it.
        settings_waiting = body->pending != nullptr;
    });
    host.physics().commit_queue.push(probe.get());
    // The new timestep is only posted here: the value stays 1/60 until the commit takes it over as
    // 1/120.
    host.physics().PostFixedTimestep(1.0f / 120);
    EXPECT_FLOAT_EQ(host.physics().fixed_timestep, 1.0f / 60);  // not before the commit

    host.Frame();
    EXPECT_EQ(probe->runs, 1);
    EXPECT_TRUE(in_world);
    EXPECT_TRUE(settings_waiting);
    EXPECT_EQ(body->pending, nullptr);
    EXPECT_FLOAT_EQ(host.physics().fixed_timestep, 1.0f / 120);
}

TEST_P(CommitOrder, RemovedBodyIsDeletedAtTheNextCommitAndOneNeverCommittedNeverReachesIt) {
    World host(GetParam());
    host.Ground();
    host.Frame();
    const int objects = host.bullet().getNumCollisionObjects();

    qx::host::SceneNode* node = host.Node("box", {0, 2, 0});
    qx::core::RigidBody* body = host.Body(node);
    host.Box(node);
    host.Frames(3);
    EXPECT_EQ(host.bullet().getNumCollisionObjects(), objects + 1);
    host.physics().RemoveComponent(body);
    host.Frame();
    // The component itself outlives its removal from the system, since its node still holds it;
    // only the handle goes.
    EXPECT_EQ(body->handle, nullptr);
    EXPECT_EQ(host.bullet().getNumCollisionObjects(), objects);

    // Added and removed before any commit: no handle is ever made.
    qx::host::SceneNode* brief = host.Node("brief");
    qx::core::RigidBody* never = host.Body(brief);
    host.physics().RemoveComponent(never);
    host.Frame();
    EXPECT_EQ(never->handle, nullptr);
    // Creation and deletion cancel out, yet the commit still reports one body to update.
    EXPECT_EQ(host.Lines().back(), Report(0, 0, 1));
}

TEST_P(CommitOrder, BodyRemovedAndAddedAgainBeforeTheCommitStaysInTheWorld) {
    World host(GetParam());
    host.Ground();
    qx::host::SceneNode* node = host.Node("box", {0, 3, 0});
    qx::core::RigidBody* body = host.Body(node);
    host.Box(node);
    host.Frames(2);
    // The address is kept to prove that the same Bullet body survives, not a new one made from the
    // same component.
    const btRigidBody* bullet_body = &World::BulletBody(body);

    // Removal followed by re-adding must cancel the pending deletion; otherwise the commit would
    // take out a body that its component still uses.
    host.physics().RemoveComponent(body);
    host.physics().AddComponent(body);
    host.Frames(120);
    ASSERT_NE(body->handle, nullptr);
    EXPECT_EQ(&World::BulletBody(body), bullet_body);
    EXPECT_NE(bullet_body->getBroadphaseHandle(), nullptr);
    EXPECT_NEAR(host.Position(node).y, 0.5f, 0.02f);  // still simulated: it fell onto the ground
}

TEST_P(CommitOrder, DeletingABodyFirstTakesOutTheConstraintsOnIt) {
    World host(GetParam());
    qx::host::SceneNode* a = host.Node("a");
    qx::core::RigidBody* body = host.Body(a);
    host.Box(a);
    qx::host::SceneNode* b = host.Node("b", {2, 0, 0});
    host.Body(b);
    host.Box(b);
    auto* joint = new qx::core::SphericalJoint();
    joint->connected = b;
    // With the nodes 2 apart, the pivots 1 and -1 meet at x = 1, so the joint starts satisfied and
    // does not pull on the bodies.
    joint->pivot_a = {1, 0, 0};
    joint->pivot_b = {-1, 0, 0};
    host.Attach(a, joint);
    host.Frames(2);
    ASSERT_EQ(host.bullet().getNumConstraints(), 1);

    host.physics().RemoveComponent(body);  // the joint stays
    host.Frames(2);
    // A Bullet constraint refers to its bodies directly, so one left in the world would have the
    // solver work on a deleted body.
    EXPECT_EQ(host.bullet().getNumConstraints(), 0);
    // The joint keeps its handle with an empty constraint, because the joint component itself has
    // not been removed.
    ASSERT_NE(joint->handle, nullptr);
    EXPECT_FALSE(joint->handle->constraint);

    // The joint's removal then only frees its handle.
    host.physics().RemoveComponent(joint);
    host.Frame();
    EXPECT_EQ(joint->handle, nullptr);
}

TEST_P(CommitOrder, RemovedCollisionLeavesItsBodysCompoundInTheSameCommit) {
    World host(GetParam());
    qx::host::SceneNode* node = host.Node("box");
    qx::core::RigidBody* body = host.Body(node);
    qx::core::BoxCollision* kept = host.Box(node);
    qx::core::BoxCollision* removed = host.Box(node, {1, 1, 1}, 1.0f, {0, 1, 0});
    qx::core::SphereCollision* unlisted = host.Sphere(node, 0.5f, {0, -1, 0});
    host.Frame();
    ASSERT_EQ(ChildrenOf(body), 3);

    // Reported through the node: the body is rebuilt without the shape.
    host.physics().RemoveComponent(removed);
    host.Frame();
    EXPECT_EQ(removed->handle, nullptr);
    EXPECT_EQ(ChildrenOf(body), 2);

    // A removal that did not reach the body (as when its node did not name
    // it then) still rebuilds the body whose compound holds the shape.
    host.physics().deleted_collisions.push_back(unlisted);
    // Both steps are done by hand because RemoveComponent, as used above, would report the removal
    // through the node.
    qx::core::Component::SetSystem(unlisted, nullptr);
    host.Frame();
    EXPECT_EQ(unlisted->handle, nullptr);
    ASSERT_EQ(ChildrenOf(body), 1);
    // Checking which shape is left matters as much as the count: a rebuild that dropped the wrong
    // child would also leave one.
    EXPECT_EQ(body->handle->compound->getChildShape(0), kept->handle->shape);
}

TEST_P(CommitOrder, CollisionHandlesNameTheirBodyWithoutHoldingIt) {
    World host(GetParam());
    qx::host::SceneNode* node = host.Node("box");
    qx::core::RigidBody* body = host.Body(node);
    qx::core::BoxCollision* box = host.Box(node);
    host.Sphere(node, 0.5f, {0, 1, 0});
    host.Frame();
    ASSERT_EQ(box->handle->body, body);
    // If the handles held counted references, the box and the sphere would raise this to 3.
    EXPECT_EQ(body->reference_count.load(), 1u) << "the node's table only";

    // Rebuilt with one more collision: still only the table's.
    host.Sphere(node, 0.5f, {0, -1, 0});
    host.Frame();
    ASSERT_EQ(ChildrenOf(body), 3);
    EXPECT_EQ(body->reference_count.load(), 1u);
}

TEST_P(CommitOrder, CollisionsForgetABodyRemovedBeforeThem) {
    World host(GetParam());
    qx::host::SceneNode* node = host.Node("box");
    // The extra reference keeps the body valid after its node lets it go, so the test chooses the
    // moment it is destroyed.
    qx::shared_ptr<qx::core::RigidBody> body = host.Body(node);
    qx::core::BoxCollision* box = host.Box(node);
    host.Frame();
    ASSERT_EQ(box->handle->body, body.get());

    host.physics().RemoveComponent(body.get());
    host.Frame();
    ASSERT_NE(box->handle, nullptr);
    EXPECT_EQ(box->handle->body, nullptr);

    // The host lets the body go; the box's removal must not reach it.
    ASSERT_TRUE(node->Detach(body.get()));
    ASSERT_EQ(body->reference_count.load(), 1u);
    // This drops the last reference and destroys the body. A body pointer left in the box's handle
    // would now dangle, and the box's removal below would follow it.
    body = nullptr;
    host.physics().RemoveComponent(box);
    host.Frame();
    EXPECT_EQ(box->handle, nullptr);
}

TEST_P(CommitOrder, BodyAndItsCollisionRemovedInOneCommit) {
    World host(GetParam());
    host.Ground();
    qx::host::SceneNode* node = host.Node("box", {0, 2, 0});
    qx::core::RigidBody* body = host.Body(node);
    qx::core::BoxCollision* box = host.Box(node);
    host.Frames(2);
    const int objects = host.bullet().getNumCollisionObjects();

    // Both removals reach the same commit, so deleting the collision must cope with a body that is
    // going away too.
    host.physics().RemoveComponent(body);
    host.physics().RemoveComponent(box);
    host.Frame();
    EXPECT_EQ(body->handle, nullptr);
    EXPECT_EQ(box->handle, nullptr);
    // Only the body is a collision object to Bullet; its box is a shape inside the compound, so
    // the count falls by one.
    EXPECT_EQ(host.bullet().getNumCollisionObjects(), objects - 1);
    EXPECT_EQ(body->reference_count.load(), 1u);
}

TEST_P(CommitOrder, AHandleThatCannotBeListedIsNotMadeAndTheNextCommitMakesIt) {
    World host(GetParam());
    qx::host::SceneNode* node = host.Node("box");
    qx::core::RigidBody* body = host.Body(node);
    qx::core::BoxCollision* box = host.Box(node);
    {
        // The first engine-heap allocation is the growth of the list of
        // components with handles.
        qx::test::assertion_capture assertions;
        // The refusal is confined to this block, so the frame below runs with a working heap.
        qx::shape_test::refuse_one_allocation heap(0);
        EXPECT_EQ(host.physics().AttachHandle(box), nullptr);
        EXPECT_TRUE(heap.refused());
    }
    // A handle made but not listed could not be found when its body is deleted, and would keep
    // pointing at it. Making none leaves the work to the next commit.
    EXPECT_EQ(box->handle, nullptr);

    host.Frame();
    ASSERT_NE(box->handle, nullptr);
    EXPECT_EQ(box->handle->body, body);
    host.physics().RemoveComponent(body);
    host.Frame();
    EXPECT_EQ(box->handle->body, nullptr) << "the listed handle forgets the body";
}

TEST_P(CommitOrder, BodyWithoutANodeGetsABulletBodyOutsideTheWorld) {
    World host(GetParam());
    // No node owns this body, so the shared pointer is what keeps it alive through the commits.
    qx::shared_ptr<qx::core::RigidBody> body = new qx::core::RigidBody();
    host.physics().AddComponent(body.get());
    host.Frames(2);
    ASSERT_NE(body->handle, nullptr);
    const btRigidBody& bullet_body = World::BulletBody(body.get());
    EXPECT_EQ(bullet_body.getUserPointer(), nullptr);
    EXPECT_EQ(bullet_body.getBroadphaseHandle(), nullptr);
    EXPECT_EQ(host.bullet().getNumCollisionObjects(), 0);
    host.physics().RemoveComponent(body.get());
    host.Frame();
    // Deletion must also work for a Bullet body that was not inserted into the world.
    EXPECT_EQ(body->handle, nullptr);
}

QX_WORLD_TEST_WITH_WORKERS(CommitOrder);

}  // namespace
}  // namespace world_test
