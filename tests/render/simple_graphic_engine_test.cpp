// The graphic engine of debug drawing: how records fall into batches, the
// renderer state each batch gets, what Draw saves and restores, and where the
// queued draw runs (at once without workers, on the render worker with them).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "font_test_support.h"
#include "foundation/task_system.h"
#include "host/lib/host_raster_font.h"
#include "host/lib/host_render_system.h"
#include "host/lib/host_scheduler.h"
#include "host/lib/idle_renderer.h"
#include "host/lib/render_worker_fence.h"
#include "render/raster_font.h"
#include "render/render_system.h"
#include "render/simple_graphic_engine.h"
#include "tests/host/support/test_render_system.h"
#include "tests/physics/support/failing_nothrow_new.h"

namespace render_test {
namespace {

using qx::Color;
using qx::f32;
using qx::Matrix4;
using qx::u32;
using qx::Vector3;
using qx::host::DrawSnapshot;
using qx::host::HostRenderer;
using qx::render::RasterFont;
using qx::render::RenderSystem;
using qx::render::SimpleGraphicEngine;

using Strings = std::vector<std::string>;

const Color red(1, 0, 0, 1);
const Color blue(0, 0, 1, 0.5f);

// The state calls that a batch of the engine's default state makes.
const Strings default_batch_state = {"EnableDepthTest(false)", "EnableBlending(true)",
                                     "SetBlendFunction(0)", "SetStateSwitch1(true)",
                                     "SetStateSwitch0(true)"};

Matrix4 Translation(f32 x, f32 y, f32 z) {
    Matrix4 m;
    m.m03 = x;
    m.m13 = y;
    m.m23 = z;
    return m;
}

bool IsIdentity(const Matrix4& m) {
    const Matrix4 identity;
    return std::memcmp(&m, &identity, sizeof m) == 0;
}

// A normalised colour channel as the byte it was packed from.
long Byte(f32 channel) { return std::lround(channel * 255.0f); }

// The render-state calls and draws in the renderer's call log, in order, as
// "Name(arguments)"; a draw is just "DrawIndexed".
Strings StateCalls(const HostRenderer& renderer) {
    static const Strings state_operations = {"EnableDepthTest", "SetDepthFunction",
                                             "EnableBlending",  "SetBlendFunction",
                                             "SetStateSwitch1", "SetStateSwitch0"};
    Strings calls;
    for (const qx::host::RendererCall& call : renderer.Calls()) {
        if (call.name == "DrawIndexed") {
            calls.push_back(call.name);
            continue;
        }
        if (std::find(state_operations.begin(), state_operations.end(), call.name) ==
            state_operations.end()) {
            continue;
        }
        std::string text = call.name + "(";
        for (size_t i = 0; i < call.arguments.size(); ++i) {
            if (i > 0) text += ",";
            const qx::host::RendererArgument& argument = call.arguments[i];
            if (const bool* on = std::get_if<bool>(&argument)) {
                text += *on ? "true" : "false";
            } else {
                text += std::to_string(std::get<qx::i64>(argument));
            }
        }
        calls.push_back(text + ")");
    }
    return calls;
}

// The host's render system with its renderer's call log on, and a scheduler
// without workers installed as the module's scheduler.
class EngineTest : public ::testing::Test {
protected:
    EngineTest() {
        renderer.SetCallLog(true);
        previous_tasks = qx::g_task_system;
        qx::g_task_system = &tasks;
    }
    ~EngineTest() override { qx::g_task_system = previous_tasks; }
    // No test misuses the renderer (a mapped buffer drawn, a draw past a buffer's end).
    void TearDown() override { EXPECT_TRUE(renderer.Faults().empty()); }

    void AddLines(u32 count) {
        for (u32 i = 0; i < count; ++i) {
            engine.AddLine(f32(i), 0, 0, f32(i), 1, 0, &red, &blue);
        }
    }
    void AddText(RasterFont* font) { engine.AddText(0, 0, 0, "x", &red, font, 1.0f); }

    qx::host::TestRenderSystem host;
    qx::host::TestRenderer& renderer = host.renderer;
    RenderSystem& render_system = host.system;
    qx::task_system tasks;
    qx::task_system* previous_tasks = nullptr;
    SimpleGraphicEngine engine;
};

TEST_F(EngineTest, StartsEmptyWithTheDefaultState) {
    EXPECT_EQ(engine.depth_mode, 0u);
    EXPECT_EQ(engine.blend_mode, 1u);
    EXPECT_EQ(engine.state_flags, 3u);
    EXPECT_EQ(engine.current_batch, nullptr);
    EXPECT_EQ(engine.current_kind, 0u);
    EXPECT_EQ(engine.batches.size(), 0u);
    EXPECT_EQ(engine.batches.capacity(), 0u);
    EXPECT_EQ(engine.snap_text, 1);
}

TEST_F(EngineTest, ThousandSegmentsAreOneBatchAndOneDraw) {
    AddLines(1000);
    ASSERT_EQ(engine.batches.size(), 1u);
    auto* lines = static_cast<SimpleGraphicEngine::LineBatch*>(engine.batches[0]);
    EXPECT_EQ(lines->positions.size(), 2000u);
    EXPECT_EQ(lines->colors.size(), 2000u);

    engine.Draw(&render_system);
    const std::vector<DrawSnapshot>& draws = renderer.Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].primitive, 0u);
    EXPECT_EQ(draws[0].index_count, 2000u);
    EXPECT_EQ(render_system.line_count, 1000u);
    // Segment 999 ends at (999, 1, 0) in the to-colour, with the from-colour at its start.
    ASSERT_GE(draws[0].vertices.size(), 2000u);
    const qx::host::DecodedVertex& from = draws[0].vertices[1998];
    const qx::host::DecodedVertex& to = draws[0].vertices[1999];
    EXPECT_EQ(from.position.x, 999.0f);
    EXPECT_EQ(from.position.y, 0.0f);
    EXPECT_EQ(Byte(from.color.r), 255);
    EXPECT_EQ(Byte(from.color.b), 0);
    EXPECT_EQ(to.position.y, 1.0f);
    EXPECT_EQ(Byte(to.color.b), 255);
    EXPECT_EQ(Byte(to.color.a), 127);
}

TEST_F(EngineTest, SegmentsBeyondOneIndexRangeAreAllDrawn) {
    constexpr u32 count = 40000;
    AddLines(count);
    ASSERT_EQ(engine.batches.size(), 1u);
    engine.Draw(&render_system);
    u32 indices = 0;
    for (const DrawSnapshot& draw : renderer.Draws()) indices += draw.index_count;
    EXPECT_EQ(indices, 2 * count);
    // Every index of every draw addressed a vertex inside the vertex buffer
    // (the renderer reports a draw past its end as a fault).
    EXPECT_TRUE(renderer.Faults().empty());
    EXPECT_EQ(render_system.line_count, count);
}

struct BatchingCase {
    const char* name;
    const char* records;  // l line, t text, c Clear, d a changed depth mode
    u32 batches;
};

class EngineBatching : public EngineTest, public ::testing::WithParamInterface<BatchingCase> {};

TEST_P(EngineBatching, StartsABatchOnlyWhenKindOrStateChanges) {
    for (const char* r = GetParam().records; *r; ++r) {
        switch (*r) {
            case 'l':
                AddLines(1);
                break;
            case 't':
                AddText(nullptr);
                break;
            case 'c':
                engine.Clear();
                break;
            case 'd':
                engine.depth_mode = 1;
                break;
        }
    }
    EXPECT_EQ(engine.batches.size(), GetParam().batches);
}

INSTANTIATE_TEST_SUITE_P(Records, EngineBatching,
                         ::testing::Values(BatchingCase{"LineTextLine", "ltl", 3},
                                           BatchingCase{"LineLineTextText", "lltt", 2},
                                           BatchingCase{"LineAfterClearOfLines", "llcl", 1},
                                           BatchingCase{"TextAfterClearOfTexts", "ttct", 1},
                                           BatchingCase{"LineAfterStateChange", "lldl", 2},
                                           BatchingCase{"TextsInARow", "tttt", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, BatchesCopyTheEngineStateWhenMade) {
    engine.depth_mode = 2;
    engine.blend_mode = 7;
    engine.state_flags = 0x11;  // bit 0 and a bit that means nothing
    AddLines(1);
    engine.state_flags = 0x01;  // the same switches: the batch is extended
    AddLines(1);
    ASSERT_EQ(engine.batches.size(), 1u);
    const SimpleGraphicEngine::Batch* batch = engine.batches[0];
    EXPECT_EQ(batch->depth_mode, 2u);
    EXPECT_EQ(batch->blend_mode, 7u);
    EXPECT_EQ(batch->state_flags, 0x11u);
    EXPECT_EQ(static_cast<const SimpleGraphicEngine::LineBatch*>(batch)->positions.size(), 4u);
}

TEST_F(EngineTest, ClearForgetsTheCurrentBatch) {
    AddLines(3);
    engine.Clear();
    EXPECT_EQ(engine.current_batch, nullptr);
    EXPECT_EQ(engine.current_kind, 0u);
    EXPECT_EQ(engine.batches.size(), 0u);
    EXPECT_EQ(engine.batches.capacity(), 0u);
}

TEST_F(EngineTest, EachBatchGetsTheDefaultStateThenIdentityThenItsDraw) {
    renderer.SetWorldMatrix(Translation(5, 6, 7));
    AddLines(1);
    AddText(nullptr);
    AddLines(2);
    engine.Draw(&render_system);

    Strings expected;
    for (int batch = 0; batch < 3; ++batch) {
        expected.insert(expected.end(), default_batch_state.begin(), default_batch_state.end());
        if (batch != 1) expected.push_back("DrawIndexed");  // the text batch has no glyphs to draw
    }
    EXPECT_EQ(StateCalls(renderer), expected);
    for (const DrawSnapshot& draw : renderer.Draws()) EXPECT_TRUE(IsIdentity(draw.world));
}

struct StateCase {
    u32 depth_mode;
    u32 blend_mode;
    u32 state_flags;
    Strings calls;
};

class EngineState : public EngineTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(EngineState, FollowsTheBatchValues) {
    engine.depth_mode = GetParam().depth_mode;
    engine.blend_mode = GetParam().blend_mode;
    engine.state_flags = GetParam().state_flags;
    AddLines(1);
    engine.Draw(&render_system);
    Strings expected = GetParam().calls;
    expected.push_back("DrawIndexed");
    EXPECT_EQ(StateCalls(renderer), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, EngineState,
    ::testing::Values(
        StateCase{1,
                  2,
                  0,
                  {"EnableDepthTest(true)", "SetDepthFunction(2,3)", "EnableBlending(false)",
                   "SetStateSwitch1(false)", "SetStateSwitch0(false)"}},
        StateCase{2,
                  0,
                  1,
                  {"EnableDepthTest(true)", "SetDepthFunction(2,1)", "EnableBlending(true)",
                   "SetBlendFunction(1)", "SetStateSwitch1(false)", "SetStateSwitch0(true)"}},
        StateCase{9,
                  5,
                  2,
                  {"EnableDepthTest(false)", "EnableBlending(true)", "SetBlendFunction(1)",
                   "SetStateSwitch1(true)", "SetStateSwitch0(false)"}}));

TEST_F(EngineTest, DrawsInWhiteAndRestoresColourAndWorldMatrix) {
    const Matrix4 world = Translation(2, 0, 0);
    renderer.SetWorldMatrix(world);
    render_system.current_color = Color(0.25f, 0.5f, 0.75f, 1.0f);
    AddLines(1);
    engine.Draw(&render_system);

    const std::vector<DrawSnapshot>& draws = renderer.Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].frame_color.r, 1.0f);
    EXPECT_EQ(draws[0].frame_color.b, 1.0f);
    EXPECT_TRUE(IsIdentity(draws[0].world));
    EXPECT_EQ(render_system.current_color.g, 0.5f);
    EXPECT_EQ(renderer.world_matrix.m03, 2.0f);
    EXPECT_EQ(renderer.inverse_world_matrix.m03, -2.0f);
}

TEST_F(EngineTest, DrawWithoutBatchesOnlyRestores) {
    // A stale inverse: the restore goes through SetWorldMatrix, which recomputes it.
    renderer.world_matrix = Translation(0, 3, 0);
    render_system.current_color = Color(0.25f, 0.5f, 0.75f, 1.0f);
    engine.Draw(&render_system);
    EXPECT_TRUE(renderer.Calls().empty());
    EXPECT_EQ(render_system.current_color.r, 0.25f);
    EXPECT_EQ(renderer.world_matrix.m13, 3.0f);
    EXPECT_EQ(renderer.inverse_world_matrix.m13, -3.0f);
}

TEST_F(EngineTest, RenderWithoutWorkersDrawsAndClearsBeforeReturning) {
    AddLines(2);
    engine.Render(&render_system);
    EXPECT_EQ(renderer.Draws().size(), 1u);
    EXPECT_EQ(engine.batches.size(), 0u);
    // The next record starts afresh and waits for the next Render.
    AddLines(1);
    EXPECT_EQ(engine.batches.size(), 1u);
    EXPECT_EQ(renderer.Draws().size(), 1u);
}

TEST_F(EngineTest, ADroppedPostKeepsTheBatchesForTheNextOne) {
    qx::task_system::worker stopped;  // the scheduler takes no work
    tasks.worker_count = 1;
    tasks.workers = &stopped;
    AddLines(2);
    engine.Render(&render_system);
    EXPECT_TRUE(renderer.Draws().empty());
    EXPECT_EQ(engine.batches.size(), 1u);

    tasks.worker_count = 0;
    tasks.workers = nullptr;
    AddLines(1);
    engine.Render(&render_system);
    const std::vector<DrawSnapshot>& draws = renderer.Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].index_count, 6u);
    EXPECT_EQ(engine.batches.size(), 0u);
}

// --- allocation failures ---------------------------------------------------------

// While it lives, every non-throwing new fails.
struct NoNothrowMemory {
    NoNothrowMemory() { g_fail_nothrow = true; }
    ~NoNothrowMemory() { g_fail_nothrow = false; }
};

// Without memory for a new batch the record is dropped and no batch is
// current, so the next record starts its own.
TEST_F(EngineTest, ARecordWithoutMemoryForItsBatchIsDropped) {
    auto font = qx::host::MakeRasterFont({});
    {
        NoNothrowMemory no_memory;
        AddLines(2);
        AddText(font.get());
    }
    EXPECT_EQ(engine.batches.size(), 0u);
    EXPECT_EQ(engine.current_batch, nullptr);
    EXPECT_EQ(font->reference_count.load(), 1u) << "the dropped text holds no reference";

    AddLines(1);
    {
        NoNothrowMemory no_memory;
        AddText(font.get());  // needs a text batch
    }
    AddLines(1);
    ASSERT_EQ(engine.batches.size(), 2u) << "the line after the dropped text starts a batch";
    engine.Draw(&render_system);
    const std::vector<DrawSnapshot>& draws = renderer.Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].index_count, 2u);
    EXPECT_EQ(draws[1].index_count, 2u);
}

// Without memory for the queued call nothing is drawn; the batches wait for
// the next Render, as after a post that the scheduler drops.
TEST_F(EngineTest, ARenderWithoutMemoryForItsCallKeepsTheBatchesForTheNext) {
    AddLines(2);
    {
        NoNothrowMemory no_memory;
        engine.Render(&render_system);
    }
    EXPECT_TRUE(renderer.Draws().empty());
    EXPECT_EQ(engine.batches.size(), 1u);

    engine.Render(&render_system);
    const std::vector<DrawSnapshot>& draws = renderer.Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].index_count, 4u);
    EXPECT_EQ(engine.batches.size(), 0u);
}

// --- text records -------------------------------------------------------------

// A font whose file does not exist: DrawText draws nothing.
class MissingFont : public RasterFont {
public:
    MissingFont() {
        name = "mem/missing.ttf";
        size = 16;
    }
};

TEST_F(EngineTest, TextRecordsHoldTheirFontUntilCleared) {
    qx::shared_ptr<RasterFont> first = new MissingFont();
    qx::shared_ptr<RasterFont> second = new MissingFont();
    engine.AddText(1, 2, 3, "first", &red, first.get(), 2.0f);
    engine.AddText(4, 5, 6, "second", &blue, second.get(), 0.5f);
    engine.AddText(7, 8, 9, "none", &red, nullptr, 1.0f);

    ASSERT_EQ(engine.batches.size(), 1u);
    auto* batch = static_cast<SimpleGraphicEngine::TextBatch*>(engine.batches[0]);
    ASSERT_EQ(batch->texts.size(), 3u);
    EXPECT_EQ(first->reference_count.load(), 2u);
    EXPECT_EQ(second->reference_count.load(), 2u);
    const SimpleGraphicEngine::TextBatch::Data& record = batch->texts[1];
    EXPECT_EQ(record.font.get(), second.get());
    EXPECT_EQ(record.position.z, 6.0f);
    EXPECT_EQ(record.text, "second");
    EXPECT_EQ(record.color.a, 0.5f);
    EXPECT_EQ(record.scale, 0.5f);
    EXPECT_EQ(batch->texts[2].font.get(), nullptr);

    engine.Clear();
    EXPECT_EQ(first->reference_count.load(), 1u);
    EXPECT_EQ(second->reference_count.load(), 1u);
}

TEST_F(EngineTest, ATextRecordCopiesDeeply) {
    qx::shared_ptr<RasterFont> font = new MissingFont();
    char text[] = "abc";
    engine.AddText(0, 0, 0, text, &red, font.get(), 1.0f);
    text[0] = 'z';  // the record holds its own copy
    auto* batch = static_cast<SimpleGraphicEngine::TextBatch*>(engine.batches[0]);
    EXPECT_EQ(batch->texts[0].text, "abc");
    {
        SimpleGraphicEngine::TextBatch::Data copy = batch->texts[0];
        EXPECT_EQ(font->reference_count.load(), 3u);
        EXPECT_NE(copy.text.text(), batch->texts[0].text.text());
    }
    EXPECT_EQ(font->reference_count.load(), 2u);
}

TEST_F(EngineTest, TextBatchesSkipRecordsWithoutAFont) {
    qx::test::FontServices services;
    qx::shared_ptr<RasterFont> font = new MissingFont();
    engine.AddText(0, 0, 0, "a", &red, nullptr, 1.0f);
    engine.AddText(0, 0, 0, "b", &red, font.get(), 1.0f);
    engine.DrawAndClear(&render_system);
    // Nothing could be drawn, and nothing crashed on the missing font.
    EXPECT_TRUE(renderer.Draws().empty());
    EXPECT_EQ(engine.batches.size(), 0u);
    EXPECT_EQ(font->reference_count.load(), 1u);
}

// Texts through a real font: each record is laid out from its own position,
// and the whole batch's glyphs go to the renderer in one flush.
TEST_F(EngineTest, ATextBatchDrawsEveryTextThenFlushesOnce) {
    qx::test::FontServices services;
    qx::host::RasterFontSettings settings;
    settings.path = qx::test::sans_path;
    qx::shared_ptr<RasterFont> font = qx::host::MakeRasterFont(settings);

    engine.AddText(1, 2, 3, "ab", &red, font.get(), 1.0f);
    engine.AddText(4, 5, 6, "cd", &blue, font.get(), 2.0f);
    engine.AddText(7, 8, 9, "ef", &red, nullptr, 1.0f);   // no font: skipped
    engine.AddText(0, 0, 0, "", &red, font.get(), 1.0f);  // no glyphs
    engine.Draw(&host.system);

    std::vector<const qx::host::DrawSnapshot*> triangles;
    for (const qx::host::DrawSnapshot& draw : host.renderer.Draws()) {
        if (draw.primitive == 1) triangles.push_back(&draw);
    }
    ASSERT_EQ(triangles.size(), 1u);                // one page, one flush
    EXPECT_EQ(triangles[0]->index_count, 4u * 6u);  // a quad for each of the four glyphs
    EXPECT_TRUE(IsIdentity(triangles[0]->world));
    // DrawText moved its own copy of the pen.
    const auto* batch = static_cast<SimpleGraphicEngine::TextBatch*>(engine.batches[0]);
    EXPECT_EQ(batch->texts[0].position.x, 1.0f);
    EXPECT_EQ(batch->texts[1].position.x, 4.0f);
    EXPECT_TRUE(host.renderer.Faults().empty());
}

// --- threads ------------------------------------------------------------------

TEST(SimpleGraphicEngineConcurrency, RenderDrawsOnTheRenderWorkerOnly) {
    qx::host::HostScheduler scheduler(3);
    qx::task_system* previous = qx::g_task_system;
    qx::g_task_system = &scheduler;
    qx::host::TestRenderSystem host;
    host.renderer.SetCallLog(true);
    host.renderer.render_worker = 2;
    SimpleGraphicEngine engine;

    std::thread::id worker_thread;
    qx::host::RunOnRenderWorker(scheduler, 2, [&] { worker_thread = std::this_thread::get_id(); });
    constexpr int frames = 20;
    for (int frame = 0; frame < frames; ++frame) {
        engine.AddLine(0, 0, 0, 1, 1, 1, &red, &red);
        engine.Render(&host.system);
    }
    qx::host::WaitForRenderWorker(scheduler, 2);

    const std::vector<DrawSnapshot>& draws = host.renderer.Draws();
    EXPECT_GE(draws.size(), 1u);
    u32 segments = 0;
    for (const DrawSnapshot& draw : draws) {
        EXPECT_EQ(draw.thread, worker_thread);
        segments += draw.index_count / 2;
    }
    EXPECT_EQ(segments, u32(frames));  // none lost, none drawn twice
    EXPECT_TRUE(host.renderer.Faults().empty());
    scheduler.Shutdown();
    qx::g_task_system = previous;
}

// A record made while a draw runs waits for the lock and survives the Clear
// that follows that draw.
TEST(SimpleGraphicEngineConcurrency, ARecordMadeDuringTheDrawIsKeptForTheNext) {
    qx::task_system tasks;
    qx::task_system* previous = qx::g_task_system;
    qx::g_task_system = &tasks;
    SimpleGraphicEngine engine;

    class RecordingWhileDrawing : public qx::host::IdleRenderer {
    public:
        void DrawIndexed(u32, u32, bool, u32) override {
            if (recorder.joinable()) return;
            recorder = std::thread([this] { engine->AddLine(0, 0, 0, 2, 2, 2, &red, &red); });
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        SimpleGraphicEngine* engine = nullptr;
        std::thread recorder;
    } renderer;
    renderer.engine = &engine;
    RenderSystem render_system;
    render_system.renderer = &renderer;
    render_system.index_buffer = 1;
    render_system.vertex_buffer = 2;

    engine.AddLine(0, 0, 0, 1, 1, 1, &red, &red);
    engine.Render(&render_system);
    renderer.recorder.join();
    EXPECT_EQ(engine.batches.size(), 1u);
    qx::g_task_system = previous;
}

}  // namespace
}  // namespace render_test
