// Building and tearing down the physics system's Bullet world: what a new
// system holds, where Bullet's memory goes, and that releasing a system frees
// every Bullet object it made, with or without its components removed first.
#include <gtest/gtest.h>

#include <LinearMath/btAlignedAllocator.h>
#include <LinearMath/btIDebugDraw.h>

#include <atomic>
#include <cstddef>
#include <new>

#include "core/joint.h"
#include "physics/support/failing_nothrow_new.h"
#include "physics/support/world_test_support.h"
#include "plugins/physics/bullet_allocator.h"
#include "plugins/physics/collision_filter.h"

namespace world_test {
namespace {

using qx::bullet::BulletBlocksInUse;
using qx::bullet::PhysicSystem;

// A debug drawer that counts its destructions.
class CountingDrawer final : public btIDebugDraw {
public:
    // The counter belongs to the caller and must outlive the drawer, whose destructor writes to
    // it.
    explicit CountingDrawer(int* destroyed) : destroyed(destroyed) {}
    ~CountingDrawer() override { ++*destroyed; }
    void drawLine(const btVector3&, const btVector3&, const btVector3&) override {}
    void drawContactPoint(const btVector3&, const btVector3&, btScalar, int,
                          const btVector3&) override {}
    void reportErrorWarning(const char*) override {}
    void draw3dText(const btVector3&, const char*) override {}
    void setDebugMode(int) override {}
    // Mode 0 asks Bullet to draw nothing; the drawer is here only to be destroyed.
    int getDebugMode() const override { return 0; }

    int* destroyed;
};

// For tests that handle a system directly, without a World: it puts its own type registry in the
// global for the length of each test.
class WorldSetup : public ::testing::Test {
protected:
    qx::host::HostTypeRegistry registry;
    CapturedLog log;
    // Read while the fixture is constructed, before SetUp replaces the global.
    qx::TypeRegistry* saved_registry = qx::g_type_registry;

    void SetUp() override { qx::g_type_registry = &registry; }
    // Runs before the members are destroyed, so the global never points to a dead registry.
    void TearDown() override { qx::g_type_registry = saved_registry; }
};

TEST_F(WorldSetup, NewSystemHoldsAnEmptyWorldAssembledFromItsOwnParts) {
    qx::shared_ptr<PhysicSystem> system = static_cast<PhysicSystem*>(qx::bullet::NewPhysicSystem());
    ASSERT_TRUE(system);
    EXPECT_EQ(system->reference_count.load(), 1u);  // the test's; the factory gave it with none

    btDiscreteDynamicsWorld& world = *system->world;
    EXPECT_EQ(world.getNumCollisionObjects(), 0);
    EXPECT_EQ(world.getDispatcher(), system->dispatcher.get());
    EXPECT_EQ(world.getBroadphase(), system->broadphase.get());
    EXPECT_EQ(world.getConstraintSolver(), system->solver.get());
    EXPECT_EQ(world.getSolverInfo().m_solverMode, 260);
    btOverlappingPairCache* pairs = system->broadphase->getOverlappingPairCache();
    EXPECT_NE(dynamic_cast<qx::bullet::CustomFilterCallback*>(pairs->getOverlapFilterCallback()),
              nullptr);
    // The cast above checks the filter's type, this its identity: the pair cache stores a plain
    // pointer, so the filter has to be the one the system holds.
    EXPECT_EQ(pairs->getOverlapFilterCallback(), system->overlap_filter.get());
    EXPECT_EQ(world.getGravity(), btVector3(0, -10, 0));  // Bullet's own default, untouched

    EXPECT_TRUE(system->shape_cache.convexes.empty());
    EXPECT_TRUE(system->shape_cache.meshes.empty());
    EXPECT_EQ(system->contact_count, 0u);
    EXPECT_EQ(system->last_step_duration.seconds, 0);
    EXPECT_EQ(system->last_step_duration.nanoseconds, 0);
    EXPECT_EQ(system->layer_masks_dirty, 0);
    EXPECT_TRUE(system->created_bodies.empty() && system->dirty_bodies.empty() &&
                system->created_collisions.empty());
}

TEST_F(WorldSetup, BulletAllocatesFromTheEngineHeapOnceASystemExists) {
    qx::shared_ptr<PhysicSystem> system = static_cast<PhysicSystem*>(qx::bullet::NewPhysicSystem());
    // Taken after the system is made, so that the blocks of its own world do not count.
    const qx::i64 before = BulletBlocksInUse();
    void* block = btAlignedAlloc(100, 16);
    EXPECT_EQ(BulletBlocksInUse(), before + 1);
    btAlignedFree(block);
    EXPECT_EQ(BulletBlocksInUse(), before);
}

TEST_F(WorldSetup, DestructionLogsOneDebugLineAndDeletesTheDrawerItInstalled) {
    // Outside the inner scope, because the drawer's destructor still writes to it when the systems
    // go.
    int destroyed = 0;
    {
        // Never gets a drawer, so releasing a system without one is covered as well.
        qx::shared_ptr<PhysicSystem> plain =
            static_cast<PhysicSystem*>(qx::bullet::NewPhysicSystem());
        qx::shared_ptr<PhysicSystem> drawn =
            static_cast<PhysicSystem*>(qx::bullet::NewPhysicSystem());
        drawn->world->setDebugDrawer(new CountingDrawer(&destroyed));
    }
    // Exactly one: 0 would mean a leaked drawer, 2 a double deletion.
    EXPECT_EQ(destroyed, 1);
    const CapturedLog::Line deleting{"debug", "Deleting physic system"};
    // Compares the whole log, so any further line from making or releasing the two systems would
    // fail too.
    EXPECT_EQ(log.Lines(), (std::vector<CapturedLog::Line>{deleting, deleting}));
}

TEST_F(WorldSetup, NoSystemIsHandedOutWhenItsPartsCannotBeMade) {
    const qx::i64 before = BulletBlocksInUse();
    g_fail_nothrow = true;
    qx::core::IPhysicSystem* system = qx::bullet::NewPhysicSystem();
    // Reset before the checks, so that only the factory call runs with the flag set.
    g_fail_nothrow = false;
    EXPECT_EQ(system, nullptr);
    // Whatever Bullet memory was taken before the failure has been given back.
    EXPECT_EQ(BulletBlocksInUse(), before);
}

class WorldTeardown : public ::testing::TestWithParam<u32> {};

// A scene of every kind of body, a removed-and-committed remainder, or the
// whole scene still bound: after the release Bullet holds nothing of it.
TEST_P(WorldTeardown, ReleasingTheSystemFreesEveryBulletObjectItMade) {
    for (bool remove_first : {true, false}) {
        SCOPED_TRACE(remove_first ? "components removed and committed first"
                                  : "components still bound");
        // Taken before the World exists, so the system's own blocks must be returned too, not just
        // those of the scene.
        const qx::i64 before = BulletBlocksInUse();
        World host(GetParam());
        host.Ground();
        qx::host::SceneNode* box = host.Node("box", {0, 2, 0});
        qx::core::RigidBody* body = host.Body(box);
        qx::core::BoxCollision* shape = host.Box(box);
        qx::host::SceneNode* kinematic = host.Node("kinematic", {3, 1, 0});
        qx::core::RigidBody* kinematic_body = host.Body(kinematic, RigidBodyType::Kinematic);
        host.Sphere(kinematic, 0.5f);
        auto* joint = new qx::core::SphericalJoint();
        joint->connected = kinematic;
        host.Attach(box, joint);
        host.Frames(5);
        // Shows that the joint really became a constraint; otherwise the null handle checked at
        // the end would prove nothing.
        ASSERT_EQ(host.bullet().getNumConstraints(), 1);

        // Added after the last commit: bound, without a handle.
        qx::host::SceneNode* late = host.Node("late", {6, 1, 0});
        // No frame follows when the components stay bound, so the release meets a body still
        // waiting for its commit.
        qx::core::RigidBody* late_body = host.Body(late);
        host.Box(late);

        if (remove_first) {
            for (const auto& node : host.nodes) {
                // Walking by index relies on RemoveComponent leaving the node's own component list
                // unchanged.
                for (u32 i = 0; i < node->components.count; ++i) {
                    qx::core::Component* component = node->components[i];
                    // Passes over components that this system does not hold.
                    if (component->system == host.system.get())
                        host.physics().RemoveComponent(component);
                }
            }
            // Removals are carried out at the commit, so a frame is needed before the release.
            host.Frame();
        }
        // Drops the host's reference while its nodes keep the components alive, so the checks
        // below can still read them.
        host.system = nullptr;

        EXPECT_EQ(BulletBlocksInUse(), before);
        for (qx::core::Component* component :
             {static_cast<qx::core::Component*>(body), static_cast<qx::core::Component*>(shape),
              static_cast<qx::core::Component*>(kinematic_body),
              static_cast<qx::core::Component*>(late_body),
              static_cast<qx::core::Component*>(joint)}) {
            // Both passes must end alike: a component that kept either pointer would refer to a
            // system that is gone.
            EXPECT_EQ(component->system, nullptr);
            EXPECT_EQ(component->commit_queue, nullptr);
        }
        // When the components were still bound, the release itself has to clear these handles.
        EXPECT_EQ(body->handle, nullptr);
        EXPECT_EQ(shape->handle, nullptr);
        EXPECT_EQ(kinematic_body->handle, nullptr);
        EXPECT_EQ(late_body->handle, nullptr);
        EXPECT_EQ(joint->handle, nullptr);
    }
}

QX_WORLD_TEST_WITH_WORKERS(WorldTeardown);

}  // namespace
}  // namespace world_test
