// The physics debug drawer on its own: what Bullet's drawing calls record in
// its graphic engine, and that Flush draws them into its render system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/task_system.h"
#include "physics/support/captured_log.h"
#include "plugins/physics/debug_draw.h"
#include "render/raster_font.h"
#include "render/render_system.h"
#include "tests/host/support/test_render_system.h"

namespace physics_test {
namespace {

using qx::Color;
using qx::f32;
using qx::u32;
using qx::render::RasterFont;
using qx::render::SimpleGraphicEngine;

// Calls the physics debug drawer as Bullet would and reads back what it recorded. Lines and texts
// collect in batches in the drawer's engine until Flush draws them through the render system and
// empties the engine. Most tests therefore inspect the batches before any flush, and the last one
// follows them into the renderer's list of draws. The fixture swaps the global task system for one
// of its own while a test runs.
struct Segment {
    qx::Vector3 from, to;
    Color from_color, to_color;
};

// Flattens the line batches, in recording order, into segments made of consecutive pairs of
// positions; batches of other kinds are skipped. The bound i + 1 < size copes with an empty batch
// and ignores an unpaired last point.
std::vector<Segment> SegmentsOf(const SimpleGraphicEngine& engine) {
    std::vector<Segment> segments;
    for (const SimpleGraphicEngine::Batch* batch : engine.batches) {
        const auto* lines = dynamic_cast<const SimpleGraphicEngine::LineBatch*>(batch);
        if (!lines) continue;
        for (u32 i = 0; i + 1 < lines->positions.size(); i += 2) {
            segments.push_back({lines->positions[i], lines->positions[i + 1], lines->colors[i],
                                lines->colors[i + 1]});
        }
    }
    return segments;
}

void ExpectPoint(const qx::Vector3& p, f32 x, f32 y, f32 z) {
    EXPECT_FLOAT_EQ(p.x, x);
    EXPECT_FLOAT_EQ(p.y, y);
    EXPECT_FLOAT_EQ(p.z, z);
}

// Compared exactly, unlike the points: colours must arrive without any arithmetic on them.
void ExpectColor(const Color& c, f32 r, f32 g, f32 b, f32 a) {
    EXPECT_EQ(c.r, r);
    EXPECT_EQ(c.g, g);
    EXPECT_EQ(c.b, b);
    EXPECT_EQ(c.a, a);
}

// A font without a file; the test holds its own reference, as the host does.
class FileLessFont : public RasterFont {};

// Member order matters: renderer and render_system refer into host, and drawer takes the address
// of render_system, so host comes first and drawer is destroyed before it.
class DebugDrawTest : public ::testing::Test {
protected:
    // The old task system is saved in the initialiser list, before the body replaces the global.
    DebugDrawTest() : previous_tasks(qx::g_task_system) {
        renderer.SetCallLog(true);
        qx::g_task_system = &tasks;  // no workers: a flush draws at once
    }
    // Runs before the members are destroyed, so the global never points to a dead task system.
    ~DebugDrawTest() override { qx::g_task_system = previous_tasks; }

    qx::host::TestRenderSystem host;
    qx::host::TestRenderer& renderer = host.renderer;
    qx::render::RenderSystem& render_system = host.system;
    qx::task_system tasks;
    qx::task_system* previous_tasks;
    qx::bullet::DebugDraw drawer{&render_system};
};

TEST_F(DebugDrawTest, LinesGetHalfAlphaInBothForms) {
    drawer.drawLine({1, 2, 3}, {4, 5, 6}, {0.25f, 0.5f, 1});
    drawer.drawLine({7, 7, 7}, {7, 7, 7}, {1, 0, 0});  // zero length, recorded all the same
    // Bullet's two-colour form draws in the first colour.
    btIDebugDraw& bullet = drawer;
    // Called through the base class to reach Bullet's own overload with a start and an end colour.
    bullet.drawLine({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});

    const std::vector<Segment> segments = SegmentsOf(drawer.engine);
    ASSERT_EQ(segments.size(), 3u);
    // Successive lines share one batch.
    EXPECT_EQ(drawer.engine.batches.size(), 1u);
    ExpectPoint(segments[0].from, 1, 2, 3);
    ExpectPoint(segments[0].to, 4, 5, 6);
    ExpectColor(segments[0].from_color, 0.25f, 0.5f, 1, 0.5f);
    ExpectColor(segments[0].to_color, 0.25f, 0.5f, 1, 0.5f);
    ExpectPoint(segments[1].from, 7, 7, 7);
    ExpectPoint(segments[1].to, 7, 7, 7);
    // The end is green like the start; the blue passed as second colour is dropped.
    ExpectColor(segments[2].to_color, 0, 1, 0, 0.5f);
}

TEST_F(DebugDrawTest, AContactPointIsACrossOfHalfUnitSegments) {
    // Each arm reaches 0.25 to both sides of the point, so x runs from 0.75 to 1.25. The normal,
    // distance and lifetime leave no trace in the result.
    drawer.drawContactPoint({1, 2, 3}, {0, 1, 0}, -0.1f, 5, {1, 0, 0});
    const std::vector<Segment> segments = SegmentsOf(drawer.engine);
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(drawer.engine.batches.size(), 1u);
    ExpectPoint(segments[0].from, 0.75f, 2, 3);
    ExpectPoint(segments[0].to, 1.25f, 2, 3);
    ExpectPoint(segments[1].from, 1, 1.75f, 3);
    ExpectPoint(segments[1].to, 1, 2.25f, 3);
    ExpectPoint(segments[2].from, 1, 2, 2.75f);
    ExpectPoint(segments[2].to, 1, 2, 3.25f);
    for (const Segment& s : segments) {
        ExpectColor(s.from_color, 1, 0, 0, 0.5f);
        ExpectColor(s.to_color, 1, 0, 0, 0.5f);
    }
}

TEST_F(DebugDrawTest, AContactPointGoesThroughTheVirtualDrawLine) {
    class Counting : public qx::bullet::DebugDraw {
    public:
        using DebugDraw::DebugDraw;
        using DebugDraw::drawLine;
        // Records the call without passing it on, so a segment reaches the engine only if
        // drawContactPoint bypasses this override.
        void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override {
            seen.push_back({{from.x(), from.y(), from.z()},
                            {to.x(), to.y(), to.z()},
                            {color.x(), color.y(), color.z(), 1},
                            {}});
        }
        std::vector<Segment> seen;
    } counting(&render_system);

    counting.drawContactPoint({0, 0, 0}, {0, 0, 1}, 0, 0, {0, 0, 1});
    ASSERT_EQ(counting.seen.size(), 3u);
    ExpectPoint(counting.seen[0].from, -0.25f, 0, 0);
    ExpectPoint(counting.seen[1].from, 0, -0.25f, 0);
    ExpectPoint(counting.seen[2].to, 0, 0, 0.25f);
    // The alpha of 1 is filled in by the override above; the half alpha belongs to the drawer's
    // own drawLine, which doesn't run here.
    ExpectColor(counting.seen[2].from_color, 0, 0, 1, 1);
    EXPECT_TRUE(counting.engine.batches.empty());
}

TEST_F(DebugDrawTest, TextTakesTheDefaultFontOfTheMomentAndNothingWithoutOne) {
    drawer.draw3dText({1, 2, 3}, "lost");  // no default font yet
    EXPECT_TRUE(drawer.engine.batches.empty());

    qx::shared_ptr<RasterFont> first = new FileLessFont();
    qx::shared_ptr<RasterFont> second = new FileLessFont();
    render_system.default_font = first.get();
    drawer.draw3dText({1, 2, 3}, "kept");
    // Changing the default after the call shows that the record keeps the font it was made with.
    render_system.default_font = second.get();

    ASSERT_EQ(drawer.engine.batches.size(), 1u);
    const auto* texts =
        static_cast<const SimpleGraphicEngine::TextBatch*>(drawer.engine.batches[0]);
    ASSERT_EQ(texts->texts.size(), 1u);
    const SimpleGraphicEngine::TextBatch::Data& record = texts->texts[0];
    EXPECT_EQ(record.font.get(), first.get());
    EXPECT_EQ(record.text, "kept");
    ExpectPoint(record.position, 1, 2, 3);
    ExpectColor(record.color, 1, 1, 1, 1);
    EXPECT_EQ(record.scale, 1.0f);
    // One reference is the test's own and one the record's; clearing the engine must give the
    // second back.
    EXPECT_EQ(first->reference_count.load(), 2u);
    drawer.engine.Clear();
    EXPECT_EQ(first->reference_count.load(), 1u);
}

TEST_F(DebugDrawTest, WarningsAreIgnored) {
    CapturedLog log;
    drawer.reportErrorWarning("");
    drawer.reportErrorWarning("overflow in AABB, object removed from simulation");
    // A warning becomes neither text in the scene nor a line in the log.
    EXPECT_TRUE(drawer.engine.batches.empty());
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(DebugDrawTest, KeepsTheModeItIsGiven) {
    drawer.setDebugMode(0x180D);
    EXPECT_EQ(drawer.getDebugMode(), 0x180D);
    drawer.setDebugMode(btIDebugDraw::DBG_NoDebug);
    EXPECT_EQ(drawer.getDebugMode(), 0);
}

TEST_F(DebugDrawTest, FlushDrawsEverythingIntoItsRenderSystemWithoutTouchingTheWorldMatrix) {
    qx::Matrix4 world;
    // A translation that differs from the identity, so a flush that overwrote the renderer's
    // matrix would show.
    world.m03 = 4;
    renderer.SetWorldMatrix(world);
    drawer.drawContactPoint({0, 0, 0}, {0, 1, 0}, 0, 0, {1, 1, 0});
    drawer.Flush();
    // Can be read right after Flush, with no wait, because no worker is involved.
    const std::vector<qx::host::DrawSnapshot>& draws = renderer.Draws();
    ASSERT_EQ(draws.size(), 1u);
    // Three segments of two indices each, in a single draw.
    EXPECT_EQ(draws[0].index_count, 6u);
    EXPECT_EQ(draws[0].world.m03, 0.0f);  // the draw's own identity
    EXPECT_EQ(renderer.world_matrix.m03, 4.0f);
    EXPECT_TRUE(drawer.engine.batches.empty());
    EXPECT_TRUE(renderer.Faults().empty());
}

}  // namespace
}  // namespace physics_test
