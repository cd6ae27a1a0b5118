// Debug drawing of a real Bullet world through the physics system: the first
// request installs the drawer, later ones draw what Bullet sees (wireframes
// and contact points of a box resting on a ground box) into the render system
// of the first request, on that renderer's render worker.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>
#include <vector>

#include "host/lib/host_render_system.h"
#include "host/lib/render_worker_fence.h"
#include "physics/support/world_test_support.h"
#include "plugins/physics/debug_draw.h"
#include "render/render_system.h"
#include "tests/host/support/test_render_system.h"

namespace world_test {
namespace {

using qx::f32;
using qx::host::DecodedVertex;
using qx::host::DrawSnapshot;

constexpr int debug_visuals_mode = 6157;

// The host's render system with the renderer's call log on, whose render
// worker is the last worker of the scheduler (the main thread without workers).
struct LoggedRenderSystem {
    explicit LoggedRenderSystem(u32 workers) {
        renderer.SetCallLog(true);
        renderer.render_worker = static_cast<qx::u8>(workers ? workers - 1 : 0);
    }
    qx::host::TestRenderSystem host;
    qx::host::TestRenderer& renderer = host.renderer;
    qx::render::RenderSystem& render_system = host.system;
};

// The host's side: render systems that outlive the physics system, and a
// wait for the last queued draw before the system is released.
class DebugVisualsHost {
public:
    explicit DebugVisualsHost(u32 workers) : first(workers), second(workers), world(workers) {}
    ~DebugVisualsHost() { Settle(); }

    // Returns once every draw queued so far has run.
    void Settle() { qx::host::WaitForRenderWorker(world.scheduler, first.renderer.render_worker); }

    // A static ground box with its top at y = 0 and a unit box resting on it.
    qx::host::SceneNode* GroundAndRestingBox() {
        world.Ground();
        qx::host::SceneNode* box = world.Node("box", {0, 0.5f, 0});
        world.Body(box);
        world.Box(box);
        world.Frames(60);
        return box;
    }

    qx::bullet::DebugDraw* Drawer() {
        return static_cast<qx::bullet::DebugDraw*>(world.bullet().getDebugDrawer());
    }

    LoggedRenderSystem first;
    LoggedRenderSystem second;
    World world;
};

class DebugVisuals : public ::testing::TestWithParam<u32> {};

TEST_P(DebugVisuals, TheFirstRequestInstallsTheDrawerAndDrawsNothing) {
    DebugVisualsHost host(GetParam());
    host.GroundAndRestingBox();
    ASSERT_EQ(host.Drawer(), nullptr);

    host.world.physics().DrawDebugVisuals(&host.first.render_system);
    host.Settle();
    qx::bullet::DebugDraw* drawer = host.Drawer();
    ASSERT_NE(drawer, nullptr);
    EXPECT_EQ(drawer->getDebugMode(), debug_visuals_mode);
    EXPECT_EQ(drawer->render_system, &host.first.render_system);
    EXPECT_TRUE(drawer->engine.batches.empty());
    EXPECT_TRUE(host.first.renderer.Draws().empty());
}

TEST_P(DebugVisuals, LaterRequestsDrawIntoTheFirstRenderSystem) {
    DebugVisualsHost host(GetParam());
    host.GroundAndRestingBox();
    host.world.physics().DrawDebugVisuals(&host.first.render_system);
    qx::bullet::DebugDraw* drawer = host.Drawer();
    host.world.physics().DrawDebugVisuals(&host.second.render_system);
    host.world.physics().DrawDebugVisuals(&host.second.render_system);
    host.Settle();

    EXPECT_EQ(host.Drawer(), drawer);  // installed once
    EXPECT_FALSE(host.first.renderer.Draws().empty());
    EXPECT_TRUE(host.second.renderer.Draws().empty());
    EXPECT_TRUE(drawer->engine.batches.empty());
}

struct DrawnSegment {
    DecodedVertex from, to;
    f32 Length() const {
        return std::hypot(to.position.x - from.position.x, to.position.y - from.position.y,
                          to.position.z - from.position.z);
    }
    bool Within(f32 x, f32 y_low, f32 y_high, f32 z) const {
        for (const Vector3& v : {from.position, to.position}) {
            if (std::fabs(v.x) > x || v.y < y_low || v.y > y_high || std::fabs(v.z) > z)
                return false;
        }
        return true;
    }
};

std::vector<DrawnSegment> Segments(const std::vector<DrawSnapshot>& draws) {
    std::vector<DrawnSegment> segments;
    for (const DrawSnapshot& draw : draws) {
        if (draw.primitive != 0) continue;
        for (u32 i = 0; i + 1 < draw.index_count; i += 2) {
            segments.push_back(
                {draw.vertices[draw.indices[i]], draw.vertices[draw.indices[i + 1]]});
        }
    }
    return segments;
}

TEST_P(DebugVisuals, ARestingBoxShowsItsEdgesTheGroundsAndItsContacts) {
    DebugVisualsHost host(GetParam());
    host.GroundAndRestingBox();
    host.world.physics().DrawDebugVisuals(&host.first.render_system);
    host.world.physics().DrawDebugVisuals(&host.first.render_system);
    host.Settle();

    const std::vector<DrawSnapshot>& draws = host.first.renderer.Draws();
    ASSERT_EQ(draws.size(), 1u);  // one frame of lines, one draw
    const std::vector<DrawnSegment> segments = Segments(draws);
    int box_edges = 0, ground_edges = 0, contact_arms = 0;
    for (const DrawnSegment& s : segments) {
        // Half alpha, packed as the byte 127.
        EXPECT_EQ(std::lround(s.from.color.a * 255.0f), 127);
        EXPECT_EQ(std::lround(s.to.color.a * 255.0f), 127);
        const f32 length = s.Length();
        if (std::fabs(length - 1.0f) < 0.02f && s.Within(0.52f, -0.02f, 1.02f, 0.52f)) ++box_edges;
        if ((std::fabs(length - 20.0f) < 0.01f || std::fabs(length - 1.0f) < 0.01f) &&
            s.Within(10.01f, -1.01f, 0.01f, 10.01f) && !s.Within(9.0f, -2, 2, 9.0f)) {
            ++ground_edges;
        }
        // Contact points lie on the ground's top under the box's corners.
        if (std::fabs(length - 0.5f) < 1e-4f && s.Within(0.8f, -0.3f, 0.3f, 0.8f)) ++contact_arms;
    }
    EXPECT_EQ(box_edges, 12);
    EXPECT_EQ(ground_edges, 12);
    const u32 contacts = host.world.physics().contact_count;
    EXPECT_GE(contacts, 1u);
    EXPECT_EQ(contact_arms, static_cast<int>(3 * contacts));
    EXPECT_TRUE(host.first.renderer.Faults().empty());
}

// The reference host's software renderer looking at the resting box from the
// front, level with its middle.
class SoftwarePicture {
public:
    static constexpr u32 width = 160, height = 120;

    explicit SoftwarePicture(u32 workers) : host(width, height) {
        host.renderer.render_worker = static_cast<qx::u8>(workers ? workers - 1 : 0);
        host.renderer.SetCamera(qx::host::LookAt({0, 0.5f, -4}, {0, 0.5f, 0}, {0, 1, 0}));
        host.renderer.projection_matrix =
            qx::host::PerspectiveProjection(0.8f, f32(width) / height, 0.1f, 100);
    }

    // The pixel where the renderer puts a world point.
    std::pair<int, int> PixelOf(const Vector3& point) const {
        const Vector3 v = point * host.renderer.inverse_camera_matrix;
        const f32(&p)[4][4] = host.renderer.projection_matrix.m;
        const f32 w = p[3][0] * v.x + p[3][1] * v.y + p[3][2] * v.z + p[3][3];
        const f32 x = (p[0][0] * v.x + p[0][1] * v.y + p[0][2] * v.z + p[0][3]) / w;
        const f32 y = (p[1][0] * v.x + p[1][1] * v.y + p[1][2] * v.z + p[1][3]) / w;
        return {int((x + 1) * 0.5f * width), int((1 - y) * 0.5f * height)};
    }

    // Whether a pixel within one of the point's pixel passes the test.
    template <typename Test>
    bool Near(const Vector3& point, Test test) const {
        const auto [px, py] = PixelOf(point);
        for (int y = py - 1; y <= py + 1; ++y)
            for (int x = px - 1; x <= px + 1; ++x)
                if (x >= 0 && y >= 0 && x < int(width) && y < int(height) &&
                    test(host.renderer.Framebuffer().Pixel(x, y)))
                    return true;
        return false;
    }

    qx::host::HostRenderSystem host;
};

TEST_P(DebugVisuals, TheSoftwareRendererShowsTheBoxEdgesAndTheContactCrosses) {
    SoftwarePicture picture(GetParam());
    DebugVisualsHost host(GetParam());
    host.GroundAndRestingBox();
    host.world.physics().DrawDebugVisuals(&picture.host.system);
    host.world.physics().DrawDebugVisuals(&picture.host.system);
    qx::host::WaitForRenderWorker(host.world.scheduler, picture.host.renderer.render_worker);

    using qx::host::BlueOf;
    using qx::host::GreenOf;
    using qx::host::RedOf;
    // Awake, about to sleep or asleep, a body's wireframe has full green.
    const auto body_line = [](u32 pixel) { return GreenOf(pixel) >= 100; };
    const auto contact_line = [](u32 pixel) {
        return RedOf(pixel) >= 100 && GreenOf(pixel) >= 100 && BlueOf(pixel) < 40;
    };
    const auto empty = [](u32 pixel) { return pixel == 0; };
    EXPECT_TRUE(picture.Near({0, 1, -0.5f}, body_line));         // the front face's top edge
    EXPECT_TRUE(picture.Near({-0.5f, 0.5f, -0.5f}, body_line));  // its left edge
    EXPECT_TRUE(
        picture.Near({0, 0.5f, -0.5f}, empty));  // a wireframe: the face itself is not filled
    // The arms of the crosses at the front corners reach beyond the box.
    EXPECT_TRUE(picture.Near({-0.7f, 0, -0.5f}, contact_line));
    EXPECT_TRUE(picture.Near({0.7f, 0, -0.5f}, contact_line));
    EXPECT_TRUE(picture.Near({0, 1.6f, 0}, empty));  // above the box
    EXPECT_TRUE(picture.host.renderer.Faults().empty());
}

TEST_P(DebugVisuals, TheFrameDriverRequestsOnlyWhileTheSwitchIsOn) {
    DebugVisualsHost host(GetParam());
    host.GroundAndRestingBox();
    qx::host::SceneTransformSystem* const transforms[] = {&host.world.transforms};
    qx::bullet::PhysicSystem& physics = host.world.physics();
    qx::host::DriveFrame(physics, frame_step, transforms, &host.first.render_system);
    EXPECT_EQ(host.Drawer(), nullptr);

    physics.debug_visuals = true;
    qx::host::DriveFrame(physics, frame_step, transforms, &host.first.render_system);
    EXPECT_NE(host.Drawer(), nullptr);
    qx::host::DriveFrame(physics, frame_step, transforms, &host.first.render_system);
    physics.debug_visuals = false;
    qx::host::DriveFrame(physics, frame_step, transforms, &host.first.render_system);
    host.Settle();
    EXPECT_EQ(host.first.renderer.Draws().size(), 1u);
}

QX_WORLD_TEST_WITH_WORKERS(DebugVisuals);

// The update task steps the world on the workers while the main thread asks
// for debug drawing; the draws run on the render worker alone, concurrently
// with the next frames.
TEST(DebugVisualsConcurrency, UpdatesOnWorkersAndDrawsOnTheRenderWorker) {
    constexpr u32 workers = 4;
    DebugVisualsHost host(workers);
    host.GroundAndRestingBox();
    qx::host::SceneNode* falling = host.world.Node("falling", {0, 4, 0});
    host.world.Body(falling);
    host.world.Box(falling, {0.5f, 0.5f, 0.5f});

    std::thread::id render_thread;
    qx::host::RunOnRenderWorker(host.world.scheduler, host.first.renderer.render_worker,
                                [&] { render_thread = std::this_thread::get_id(); });
    qx::bullet::PhysicSystem& physics = host.world.physics();
    constexpr int frames = 40;
    for (int frame = 0; frame < frames; ++frame) {
        physics.Update(frame_step);
        physics.DrawDebugVisuals(&host.first.render_system);  // waits for a running step
        physics.IsUpdateDone(true);
        host.world.transforms.ApplyPending();
        physics.Commit();
        physics.IsCommitDone(true);
    }
    host.Settle();

    const std::vector<DrawSnapshot>& draws = host.first.renderer.Draws();
    EXPECT_FALSE(draws.empty());
    EXPECT_LE(draws.size(), static_cast<size_t>(frames - 1));
    for (const DrawSnapshot& draw : draws) EXPECT_EQ(draw.thread, render_thread);
    EXPECT_TRUE(host.first.renderer.Faults().empty());
    EXPECT_TRUE(host.Drawer()->engine.batches.empty());
}

}  // namespace
}  // namespace world_test
