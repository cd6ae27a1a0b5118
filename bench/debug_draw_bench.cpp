// Debug drawing of a settled physics scene through kinetra against plain
// Bullet drawing into the leanest drawer there is.
//
// Scenes (as the world bench builds them): 1,000 unit boxes dropped as a
// 10 x 10 x 10 block onto a static ground, and 10,000 unit boxes dropped as
// one 100 x 100 layer, each stepped until the boxes lie on the ground.
// kinetra: one debug-visuals request (under the physics lock, Bullet's
// debugDrawWorld into kinetra's drawer, and the queued draw, which runs at
// once without workers, through immediate drawing into a renderer that does
// nothing with the data). Plain: debugDrawWorld on the same world, in the
// same debug mode, into a drawer that appends packed 20-byte vertices to a
// std::vector that keeps its capacity from picture to picture. Prints the
// ratio kinetra / plain (target at most 1.3) and the lines per second of
// both; for reference also the ratio against a plain drawer that starts every
// picture with an empty vector, as kinetra's batches do. Same rules: plain
// Bullet into a drawer that appends positions and colours to a fresh pair of
// the foundation's vectors made at capacity 4 for each picture (the element
// types and growth of a line batch), then draws them through immediate
// drawing on a render system of its own; the ratio kinetra / this (target at
// most 1.3) is what kinetra's request, drawer and batch add beyond what the
// design's batches and packing cost.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

#include "bench/support/bench_figures.h"
#include "bench/support/kinetra_box_scene.h"
#include "cstl/vector"
#include "host/lib/idle_renderer.h"
#include "plugins/physics/debug_draw.h"
#include "plugins/physics/physic_system.h"
#include "render/immediate_vertex.h"
#include "render/render_system.h"

namespace {

using Clock = std::chrono::steady_clock;
using qx::bench::SecondsSince;
using qx::render::ImmediateVertex;

constexpr int debug_mode = 6157;

struct SceneSetup {
    const char* name;
    int columns;  // along X and Z
    int layers;   // along Y
    int settle_frames;
    int draws;  // per measured round
};

// --- the renderer that does nothing -------------------------------------------

class NullRenderer final : public qx::host::IdleRenderer {
public:
    void DrawIndexed(qx::u32, qx::u32, bool, qx::u32) override { ++draw_count; }

    qx::u64 draw_count = 0;
};

// --- the plain drawers -----------------------------------------------------------

// Lines only: contact points as kinetra draws them (three crossed lines), no
// text, no warnings.
class LineDrawer : public btIDebugDraw {
public:
    void drawContactPoint(const btVector3& p, const btVector3&, btScalar, int,
                          const btVector3& color) override {
        drawLine(p - btVector3(0.25f, 0, 0), p + btVector3(0.25f, 0, 0), color);
        drawLine(p - btVector3(0, 0.25f, 0), p + btVector3(0, 0.25f, 0), color);
        drawLine(p - btVector3(0, 0, 0.25f), p + btVector3(0, 0, 0.25f), color);
    }
    void reportErrorWarning(const char*) override {}
    void draw3dText(const btVector3&, const char*) override {}
    void setDebugMode(int mode) override { mode_ = mode; }
    int getDebugMode() const override { return mode_; }

private:
    int mode_ = 0;
};

class PackingDrawer final : public LineDrawer {
public:
    void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override {
        const ImmediateVertex a = Pack(from, color);
        const ImmediateVertex b = Pack(to, color);
        vertices.push_back(a);
        vertices.push_back(b);
    }
    static qx::u8 Byte(float c) { return static_cast<qx::u8>(std::clamp(c, 0.0f, 1.0f) * 255.0f); }
    static ImmediateVertex Pack(const btVector3& p, const btVector3& c) {
        return {p.x(), p.y(), p.z(), Byte(c.x()), Byte(c.y()), Byte(c.z()), 127, 0, 0};
    }

    std::vector<ImmediateVertex> vertices;
};

// --- the drawer under the batches' rules -----------------------------------------

// One picture's arrays, as a line batch holds them.
struct SameRulesPicture {
    SameRulesPicture() {
        positions.reserve(4);
        colors.reserve(4);
    }
    qx::vector<qx::Vector3> positions;
    qx::vector<qx::Color> colors;
};

class SameRulesDrawer final : public LineDrawer {
public:
    void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override {
        const qx::Color c(color.x(), color.y(), color.z(), 0.5f);
        picture->positions.push_back(qx::Vector3(from.x(), from.y(), from.z()));
        picture->positions.push_back(qx::Vector3(to.x(), to.y(), to.z()));
        picture->colors.push_back(c);
        picture->colors.push_back(c);
    }
    SameRulesPicture* picture = nullptr;
};

// --- the scene ---------------------------------------------------------------------

// A render system drawing through renderer into its two buffers.
void Wire(qx::render::RenderSystem& system, NullRenderer& renderer) {
    system.renderer = &renderer;
    system.index_buffer = 1;
    system.vertex_buffer = 2;
}

class Scene {
public:
    explicit Scene(const SceneSetup& setup) : boxes(0) {
        Wire(render_system, renderer);
        boxes.MakeGroundAndBoxes(setup.columns, setup.layers);
        boxes.ReportAll();
        boxes.CommitAll();
        for (int frame = 0; frame < setup.settle_frames; ++frame) boxes.Frame();
        system().DrawDebugVisuals(&render_system);  // installs the drawer
        plain.setDebugMode(debug_mode);
        same_rules.setDebugMode(debug_mode);
        Wire(same_rules_system, same_rules_renderer);
    }
    // Every draw ran inside its request: nothing is queued when the scene goes.

    qx::bullet::PhysicSystem& system() { return *boxes.system; }

    double DrawKinetra(int draws) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < draws; ++i) system().DrawDebugVisuals(&render_system);
        return SecondsSince(start) / draws;
    }

    // The same world drawn by Bullet alone. fresh: each picture starts with a
    // vector without storage.
    double DrawPlain(int draws, bool fresh) {
        return DrawThrough(plain, draws, [&](btDiscreteDynamicsWorld& world) {
            if (fresh) {
                std::vector<ImmediateVertex>().swap(plain.vertices);
            } else {
                plain.vertices.clear();
            }
            world.debugDrawWorld();
        });
    }

    // The same world under the batches' rules, drawn into a render system of
    // its own.
    double DrawSameRules(int draws) {
        const double seconds = DrawThrough(same_rules, draws, [&](btDiscreteDynamicsWorld& world) {
            SameRulesPicture picture;
            same_rules.picture = &picture;
            world.debugDrawWorld();
            same_rules_system.DrawLines(picture.positions.size() / 2, picture.positions.data(),
                                        picture.colors.data(), nullptr, nullptr, nullptr, 0);
        });
        same_rules.picture = nullptr;
        return seconds;
    }

    // The seconds per picture of draws pictures, each made by picture(world)
    // with drawer as the world's drawer; kinetra's drawer is put back after.
    template <typename PictureFunction>
    double DrawThrough(btIDebugDraw& drawer, int draws, const PictureFunction& picture) {
        btDiscreteDynamicsWorld& world = *system().world;
        btIDebugDraw* ours = world.getDebugDrawer();
        world.setDebugDrawer(&drawer);
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < draws; ++i) picture(world);
        const double seconds = SecondsSince(start) / draws;
        world.setDebugDrawer(ours);
        return seconds;
    }

    qx::bench::KinetraBoxScene boxes;
    NullRenderer renderer;
    qx::render::RenderSystem render_system;
    PackingDrawer plain;
    SameRulesDrawer same_rules;
    NullRenderer same_rules_renderer;
    qx::render::RenderSystem same_rules_system;
};

void Compare(const SceneSetup& setup) {
    Scene scene(setup);
    constexpr int rounds = 5;  // alternating; the fastest of each counts
    double kinetra = 1e30, plain = 1e30, fresh = 1e30, same_rules = 1e30;
    for (int round = 0; round < rounds; ++round) {
        plain = std::min(plain, scene.DrawPlain(setup.draws, false));
        kinetra = std::min(kinetra, scene.DrawKinetra(setup.draws));
        fresh = std::min(fresh, scene.DrawPlain(setup.draws, true));
        same_rules = std::min(same_rules, scene.DrawSameRules(setup.draws));
    }
    const double lines = scene.plain.vertices.size() / 2.0;
    const qx::u32 drawn = scene.render_system.line_count;
    std::printf("%s, settled for %d frames: %.0f lines per picture\n", setup.name,
                setup.settle_frames, lines);
    std::printf("  plain Bullet into packed vertices  %8.3f ms   %6.1f M lines/s\n", plain * 1e3,
                lines / plain * 1e-6);
    std::printf(
        "  kinetra request and draw           %8.3f ms   %6.1f M lines/s   ratio %.3f (target <= "
        "1.3)\n",
        kinetra * 1e3, lines / kinetra * 1e-6, kinetra / plain);
    std::printf(
        "  plain Bullet, a new vector each    %8.3f ms   %6.1f M lines/s   (kinetra / this: "
        "%.3f)\n",
        fresh * 1e3, lines / fresh * 1e-6, kinetra / fresh);
    std::printf(
        "  plain Bullet under the same rules  %8.3f ms   %6.1f M lines/s   "
        "ratio against the same rules %.3f (target <= 1.3)\n",
        same_rules * 1e3, lines / same_rules * 1e-6, kinetra / same_rules);
    const double expected = lines * rounds * setup.draws;
    if (drawn != static_cast<qx::u32>(expected))
        std::printf("  (kinetra drew %u lines, plain Bullet %.0f)\n", drawn, expected);
}

}  // namespace

int main() {
    Compare({"1,000 boxes as a 10 x 10 x 10 block", 10, 10, 300, 40});
    Compare({"10,000 boxes as one 100 x 100 layer", 100, 1, 60, 10});
    return 0;
}
