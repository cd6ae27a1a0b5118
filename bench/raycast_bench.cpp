// Ray casts per second through the physics system's Raycast and through a
// plain btCollisionWorld::rayTest on the same world: 10,000 rays straight
// down into a layer of 100 x 100 unit boxes resting on a static ground.
// Prints both rates and their ratio (time through Raycast / time through
// rayTest; the target is at most 1.10).
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/support/bench_figures.h"
#include "core/collision.h"
#include "core/physic_system.h"
#include "core/rigid_body.h"
#include "host/lib/frame_driver.h"
#include "host/lib/host_log.h"
#include "host/lib/host_scene.h"
#include "host/lib/host_scheduler.h"
#include "host/lib/host_transforms.h"
#include "host/lib/host_type_registry.h"
#include "plugins/physics/physic_system.h"

namespace {

using qx::bench::Median;

using Clock = std::chrono::steady_clock;

constexpr int side = 100;  // boxes per row and column
constexpr int ray_count = 10000;
constexpr int rounds = 9;  // alternating timed rounds of each kind; the median counts
// Centre to centre, so unit boxes stand 0.5 apart and the layer spans 100 * 1.5 = 150 units. A ray
// that falls into a gap goes on to the ground.
constexpr float spacing = 1.5f;

struct Ray {
    qx::Vector3 from;
    qx::Vector3 to;
};

// Rays from 20 units above the layer, 40 units long, spread over it (some
// fall between boxes) by a fixed pseudo-random sequence.
std::vector<Ray> MakeRays() {
    std::vector<Ray> rays;
    rays.reserve(ray_count);
    unsigned state = 12345;
    // Unsigned arithmetic wraps at 32 bits, which the generator relies on. The upper 24 bits fit a
    // float exactly, so the result is at least 0 and stays below 1. The first call turns 12345
    // into 87628868, shifted to 342300, which gives about 0.0204 and so x = 0.0204 * 150 - 75,
    // about -71.9.
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
    };
    const float extent = side * spacing;
    for (int i = 0; i < ray_count; ++i) {
        const float x = next() * extent - extent / 2;
        const float z = next() * extent - extent / 2;
        rays.push_back({{x, 20, z}, {x, -20, z}});
    }
    return rays;
}

// Points the global registry and task system at its own members, so two of these must not live at
// once: the second would take the globals over, and the first one destroyed would null them.
class Scene {
public:
    Scene() {
        qx::g_type_registry = &registry;
        qx::g_task_system = &scheduler;
        transforms = new qx::host::SceneTransformSystem();
        system = qx::bullet::NewPhysicSystem();

        auto* ground = new qx::core::BoxCollision();
        // 160 x 1 x 160 centred at y = -0.5: the top lies at y = 0 and reaches 5 units past the
        // ray area on each side.
        ground->size = {side * spacing + 10, 1, side * spacing + 10};
        Add({0, -0.5f, 0}, ground, qx::core::RigidBodyType::Static);
        for (int row = 0; row < side; ++row) {
            for (int column = 0; column < side; ++column) {
                // Centres the grid on the origin: column 0 lands at -49.5 * 1.5 = -74.25 and
                // column 99 at 74.25. The integer division needs an even side; an odd one would
                // shift the grid off centre.
                const float x = (column - side / 2 + 0.5f) * spacing;
                const float z = (row - side / 2 + 0.5f) * spacing;
                // A unit box centred at 0.6 starts 0.1 above the ground, hence the settling frames
                // below.
                Add({x, 0.6f, z}, new qx::core::BoxCollision(), qx::core::RigidBodyType::Dynamic);
            }
        }
        system->Commit();
        system->IsCommitDone(true);
        // A few frames, so that the boxes settle and the broadphase is in its
        // stepped state.
        qx::host::SceneTransformSystem* const moved[] = {transforms.get()};
        for (int frame = 0; frame < 10; ++frame)
            qx::host::DriveFrame(*system, qx::time_value(0, 16666667), moved);
    }
    // Releases the physics system first, then nodes and transforms, while the scheduler and both
    // globals are still in place. Left to the members' own destruction, these would go only after
    // the globals had been nulled.
    ~Scene() {
        system = nullptr;
        nodes.clear();
        transforms = nullptr;
        scheduler.Shutdown();
        qx::g_task_system = nullptr;
        qx::g_type_registry = nullptr;
    }

    qx::bullet::PhysicSystem& physics() { return static_cast<qx::bullet::PhysicSystem&>(*system); }

private:
    // Body and box are both attached to the node before either is reported, so the system is never
    // handed a body whose node still lacks its shape. Ids start at 1, which the ground takes.
    void Add(const qx::Vector3& position, qx::core::Collision* collision,
             qx::core::RigidBodyType type) {
        nodes.emplace_back(new qx::host::SceneNode(static_cast<qx::u32>(nodes.size()) + 1, "box"));
        qx::host::SceneNode* node = nodes.back().get();
        auto* transform = new qx::host::SceneTransform(position);
        transforms->AddComponent(transform);
        node->AttachTransform(transform);
        auto* body = new qx::core::RigidBody();
        body->GetParameters()->body_type = static_cast<qx::i32>(type);
        node->Attach(body);
        node->Attach(collision);
        system->AddComponent(body);
        system->AddComponent(collision);
    }

    qx::host::HostLog log;
    qx::host::HostTypeRegistry registry;
    qx::host::HostScheduler scheduler{0};
    qx::shared_ptr<qx::host::SceneTransformSystem> transforms;
    std::vector<qx::shared_ptr<qx::host::SceneNode>> nodes;
    qx::shared_ptr<qx::core::IPhysicSystem> system;
};

// One timed pass over all rays; the hit count lets main check that both paths gave the same
// answers.
struct Round {
    double seconds;
    int hits;
};

Round ThroughRaycast(qx::bullet::PhysicSystem& physics, const std::vector<Ray>& rays) {
    int hits = 0;
    const Clock::time_point start = Clock::now();
    for (const Ray& ray : rays) {
        qx::core::PhysicTrace trace;
        // The whole offset, not normalised: (0, -40, 0) for these rays. Building it counts towards
        // the measured time.
        const qx::Vector3 direction{ray.to.x - ray.from.x, ray.to.y - ray.from.y,
                                    ray.to.z - ray.from.z};
        hits += physics.Raycast(ray.from, direction, trace, 0x01, 1.0f) ? 1 : 0;
    }
    return {std::chrono::duration<double>(Clock::now() - start).count(), hits};
}

Round ThroughRayTest(btCollisionWorld& world, const std::vector<Ray>& rays) {
    int hits = 0;
    const Clock::time_point start = Clock::now();
    for (const Ray& ray : rays) {
        const btVector3 from(ray.from.x, ray.from.y, ray.from.z);
        const btVector3 to(ray.to.x, ray.to.y, ray.to.z);
        // Needs to be new for each ray: it keeps the closest hit fraction so far, and a reused one
        // would carry the last ray's hit into the next.
        btCollisionWorld::ClosestRayResultCallback callback(from, to);
        // Bullet tests group against mask in both directions. The wide group gets past an object's
        // own mask, while the mask of 0x01 admits only objects with that group bit, the same value
        // Raycast is given.
        callback.m_collisionFilterGroup = 0xFFFF;
        callback.m_collisionFilterMask = 0x01;
        world.rayTest(from, to, callback);
        hits += callback.hasHit() ? 1 : 0;
    }
    return {std::chrono::duration<double>(Clock::now() - start).count(), hits};
}

}  // namespace

int main() {
    Scene scene;
    qx::bullet::PhysicSystem& physics = scene.physics();
    const std::vector<Ray> rays = MakeRays();

    // No frame is driven from here on, so every round of both kinds queries the same resting
    // world.
    ThroughRaycast(physics, rays);  // warm-up
    ThroughRayTest(*physics.world.get(), rays);
    std::vector<double> raycast_times;
    std::vector<double> ray_test_times;
    int raycast_hits = 0;
    int ray_test_hits = 0;
    for (int round = 0; round < rounds; ++round) {
        const Round a = ThroughRaycast(physics, rays);
        const Round b = ThroughRayTest(*physics.world.get(), rays);
        raycast_times.push_back(a.seconds);
        ray_test_times.push_back(b.seconds);
        // Overwritten each round, so the last round's counts are the ones compared.
        raycast_hits = a.hits;
        ray_test_hits = b.hits;
    }
    const double raycast = Median(raycast_times);
    const double ray_test = Median(ray_test_times);
    std::printf("ray casts, %d rays into %d boxes (median of %d rounds)\n", ray_count, side * side,
                rounds);
    std::printf("  Raycast:                   %10.0f rays/s (%d hits)\n", ray_count / raycast,
                raycast_hits);
    std::printf("  btCollisionWorld::rayTest: %10.0f rays/s (%d hits)\n", ray_count / ray_test,
                ray_test_hits);
    // A ratio of times, so above 1 means Raycast is slower: 5.5 ms against 5.0 ms prints 1.100.
    std::printf("  ratio Raycast / rayTest (time): %.3f (target <= 1.10)%s\n", raycast / ray_test,
                raycast_hits == ray_test_hits ? "" : "  HIT COUNTS DIFFER");
    // Only differing hit counts fail the run; a missed time target is printed but leaves the exit
    // code at 0.
    return raycast_hits == ray_test_hits ? 0 : 1;
}
