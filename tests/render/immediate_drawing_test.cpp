// Immediate drawing through the reference host's renderer: which calls a
// draw makes and with what, program choice, the built-in uniforms, the
// shared buffers, and the draws that must not happen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/lib/host_render_system.h"
#include "tests/host/support/test_render_system.h"

namespace {

using namespace qx;
using host::RendererCall;
using host::TestRenderSystem;

// Reduces a call log to its names, so that one comparison checks which calls were made, how many
// and in what order.
std::vector<std::string> Names(const std::vector<RendererCall>& calls) {
    std::vector<std::string> names;
    for (const RendererCall& call : calls) names.push_back(call.name);
    return names;
}

// Returns the first call of that name, or null if there is none. The pointer leads into the given
// vector, so it must not be used after the log is cleared or grows. In a draw that resizes both
// buffers, the first ResizeBuffer is the index buffer's.
const RendererCall* Find(const std::vector<RendererCall>& calls, const std::string& name) {
    for (const RendererCall& call : calls) {
        if (call.name == name) return &call;
    }
    return nullptr;
}

// Comparing bytes is stricter than comparing floats: 0.0 and -0.0 differ. It suits values that
// should arrive as unchanged copies; computed ones are checked with EXPECT_NEAR instead.
bool SameMatrix(const Matrix4& a, const Matrix4& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool SameMatrix(const render::Matrix44& a, const render::Matrix44& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
bool SameRecord(const render::UniformRecord& a, const render::UniformRecord& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every test here draws through system_ and then reads what the renderer recorded: the calls with
// their arguments, and one snapshot per finished draw with the indices, vertices and texture it
// used. The renderer also collects faults, which become test failures at the end, so a test need
// not check for them itself.
class ImmediateDrawing : public ::testing::Test {
protected:
    void SetUp() override { host_.renderer.SetCallLog(true); }
    void TearDown() override {
        for (const std::string& fault : host_.renderer.Faults()) ADD_FAILURE() << fault;
    }
    // A reference to the live log, not a copy: calls picked out of it are to be read before the
    // next draw or ClearLog.
    const std::vector<RendererCall>& Calls() const { return host_.renderer.Calls(); }

    // Must stay the first member, since the reference and the two handles below are initialised
    // from it.
    TestRenderSystem host_;
    render::RenderSystem& system_ = host_.system;
    render::BufferHandle ib_ = host_.system.index_buffer;
    render::BufferHandle vb_ = host_.system.vertex_buffer;
};

// The renderer calls of a draw whose program binds, after the program and
// its texture.
const std::vector<std::string> uniform_and_buffer_calls = {
    "SetFrameUniforms", "SetViewUniforms", "SetTransformUniforms", "GetBufferSize", "ResizeBuffer",
    "MapBuffer",        "UnmapBuffer",     "SetIndexBuffer",       "GetBufferSize", "ResizeBuffer",
    "MapBuffer",        "UnmapBuffer",     "SetVertexBuffer",      "DrawIndexed"};

// With no index array the draw makes its own indices, 0 to 5, and takes two vertices per line,
// although the vertex count passed is 0.
TEST_F(ImmediateDrawing, ThreeLinesWithoutIndicesDrawSixGeneratedIndices) {
    const Vector3 positions[6] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 2, 0}, {3, 0, 1}, {3, 3, 3}};
    const Color colors[6] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1},
                             {1, 1, 0, 1}, {0, 1, 1, 1}, {1, 0, 1, 0}};
    // Starting at 5 shows that a draw adds to the counter: 5 + 3 gives the 8 expected at the end,
    // where an assignment would give 3.
    system_.line_count = 5;
    system_.DrawLines(3, positions, colors, nullptr, nullptr, nullptr, 0);

    std::vector<std::string> want = {"SetProgram"};
    want.insert(want.end(), uniform_and_buffer_calls.begin(), uniform_and_buffer_calls.end());
    ASSERT_EQ(Names(Calls()), want);
    EXPECT_EQ(Calls()[0].Arg<u64>(0), system_.immediate_programs[render::RenderSystem::Colored]);
    // Position 5 follows SetProgram, three uniform calls and GetBufferSize. Six 16-bit indices
    // need 6 * 2 = 12 bytes.
    const RendererCall& index_resize = Calls()[5];
    EXPECT_EQ(index_resize.Arg<u64>(0), ib_);
    EXPECT_EQ(index_resize.Arg<u64>(1), 0u);
    EXPECT_EQ(index_resize.Arg<u64>(2), 12u);
    EXPECT_EQ(index_resize.Arg<u64>(3), 0u);  // index buffer
    EXPECT_EQ(index_resize.Arg<u64>(4), 1u);
    // The same steps repeated for the vertex buffer put its resize at 10. A packed vertex takes 20
    // bytes, so six need 120.
    const RendererCall& vertex_resize = Calls()[10];
    EXPECT_EQ(vertex_resize.Arg<u64>(0), vb_);
    EXPECT_EQ(vertex_resize.Arg<u64>(2), 120u);
    EXPECT_EQ(vertex_resize.Arg<u64>(3), 1u);  // vertex buffer
    // Position 13 is SetVertexBuffer, the call that carries the vertex layout.
    EXPECT_EQ(Calls()[13].Arg<const void*>(1), &system_.immediate_layout);
    const RendererCall& draw = Calls().back();
    EXPECT_EQ(draw.Arg<u64>(0), 0u);  // lines
    EXPECT_EQ(draw.Arg<u64>(1), 6u);
    EXPECT_EQ(draw.Arg<bool>(2), true);
    EXPECT_EQ(draw.Arg<u64>(3), 0u);

    ASSERT_EQ(host_.renderer.Draws().size(), 1u);
    const host::DrawSnapshot& snapshot = host_.renderer.Draws()[0];
    EXPECT_EQ(snapshot.indices, (std::vector<u16>{0, 1, 2, 3, 4, 5}));
    ASSERT_EQ(snapshot.vertices.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(snapshot.vertices[i].position.x, positions[i].x) << i;
        EXPECT_EQ(snapshot.vertices[i].position.z, positions[i].z) << i;
        EXPECT_EQ(snapshot.vertices[i].color.g, colors[i].g) << i;
        EXPECT_EQ(snapshot.vertices[i].color.a, colors[i].a) << i;
        EXPECT_EQ(snapshot.vertices[i].uv.x, 0.0f) << i;
    }
    EXPECT_EQ(snapshot.texture, nullptr);
    EXPECT_EQ(system_.line_count, 8u);
    EXPECT_EQ(system_.triangle_count, 0u);
}

// Given indices, the last argument decides how many vertices are packed. Two triangles use six
// indices (12 bytes) but only four vertices (80 bytes), where one vertex per index would take 120.
TEST_F(ImmediateDrawing, TrianglesWithIndicesCopyThemAndPackTheGivenVertexCount) {
    const Vector3 positions[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const tVector2<float> uvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const u16 indices[6] = {0, 1, 2, 0, 2, 3};
    host::HostTexture texture("page");
    system_.DrawTriangles(2, positions, nullptr, uvs, &texture, indices, 4);

    const std::vector<std::string> want_start = {"SetProgram", "GetUniform", "SetUniformTexture"};
    const std::vector<std::string> names = Names(Calls());
    // Stops the test before begin() + 3 could run past the end of a shorter list.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3), want_start);
    EXPECT_EQ(Calls()[0].Arg<u64>(0), system_.immediate_programs[render::RenderSystem::Textured]);
    EXPECT_EQ(Calls()[1].Arg<std::string>(0), "u_tex");
    EXPECT_EQ(Calls()[2].Arg<const void*>(1), &texture);
    EXPECT_EQ(Find(Calls(), "ResizeBuffer")->Arg<u64>(2), 12u);
    // Counted from the end, because the texture calls shift positions at the front: ResizeBuffer,
    // MapBuffer, UnmapBuffer, SetVertexBuffer, DrawIndexed.
    EXPECT_EQ(Calls()[Calls().size() - 5].Arg<u64>(2), 80u);  // the vertex buffer's resize
    EXPECT_EQ(Calls().back().Arg<u64>(0), 1u);                // triangles
    EXPECT_EQ(Calls().back().Arg<u64>(1), 6u);

    ASSERT_EQ(host_.renderer.Draws().size(), 1u);
    const host::DrawSnapshot& snapshot = host_.renderer.Draws()[0];
    EXPECT_EQ(snapshot.indices, (std::vector<u16>{0, 1, 2, 0, 2, 3}));
    ASSERT_EQ(snapshot.vertices.size(), 4u);
    EXPECT_EQ(snapshot.vertices[2].uv.x, 1.0f);
    EXPECT_EQ(snapshot.vertices[3].uv.y, 1.0f);
    EXPECT_EQ(snapshot.vertices[3].color.r, 1.0f);  // white without colours
    EXPECT_EQ(snapshot.texture, &texture);
    EXPECT_EQ(host_.renderer.BufferBytes(vb_).size(), 80u);
    EXPECT_EQ(system_.triangle_count, 2u);
    EXPECT_EQ(system_.line_count, 0u);
}

TEST_F(ImmediateDrawing, TheProgramFollowsColoursAndTextureOnly) {
    struct Case {
        bool colors, texture, uvs;
        render::RenderSystem::ImmediateProgram program;
    };
    // All eight combinations, in pairs that differ only in uvs; both of a pair expect the same
    // program. A texture without uvs still picks a textured program, and uvs without a texture do
    // not.
    const Case cases[] = {
        {true, true, true, render::RenderSystem::TexturedColored},
        {true, true, false, render::RenderSystem::TexturedColored},
        {false, true, true, render::RenderSystem::Textured},
        {false, true, false, render::RenderSystem::Textured},
        {true, false, true, render::RenderSystem::Colored},
        {true, false, false, render::RenderSystem::Colored},
        {false, false, true, render::RenderSystem::Plain},
        {false, false, false, render::RenderSystem::Plain},
    };
    const Vector3 positions[2] = {{0, 0, 0}, {1, 1, 1}};
    const Color colors[2] = {{1, 0, 0, 1}, {0, 1, 0, 1}};
    const tVector2<float> uvs[2] = {{0, 0}, {1, 1}};
    host::HostTexture texture("t");
    for (const Case& c : cases) {
        // Clears the recorded draws along with the calls, so Calls()[0] and the single snapshot
        // below belong to this case.
        host_.renderer.ClearLog();
        system_.DrawLines(1, positions, c.colors ? colors : nullptr, c.uvs ? uvs : nullptr,
                          c.texture ? &texture : nullptr, nullptr, 0);
        const std::string what = std::string("colours ") + (c.colors ? "yes" : "no") +
                                 ", texture " + (c.texture ? "yes" : "no") + ", uvs " +
                                 (c.uvs ? "yes" : "no");
        ASSERT_FALSE(Calls().empty());
        EXPECT_EQ(Calls()[0].Arg<u64>(0), host::host_immediate_programs[c.program]) << what;
        // Without a texture the sampler uniform is not even looked up.
        EXPECT_EQ(Find(Calls(), "GetUniform") != nullptr, c.texture) << what;
        EXPECT_EQ(Find(Calls(), "SetUniformTexture") != nullptr, c.texture) << what;
        ASSERT_EQ(host_.renderer.Draws().size(), 1u) << what;
        EXPECT_EQ(host_.renderer.Draws()[0].texture, c.texture ? &texture : nullptr) << what;
    }
}

// Calls SetBuiltinUniforms on its own, without a draw, so these three calls are the whole log. The
// camera, world and projection matrices all differ, which lets a swapped argument show up.
TEST_F(ImmediateDrawing, BuiltinUniformsReachTheRendererInTheirOrder) {
    namespace in = host::host_uniform_inputs;
    render::Renderer& r = host_.renderer;
    // Near 0.5 and far 100 enter only through this matrix, yet the view uniforms are expected to
    // carry both as plain numbers. They are recovered by arithmetic, hence the tolerances there,
    // wider for the far plane.
    r.projection_matrix = host::PerspectiveProjection(1.0f, 1.5f, 0.5f, 100.0f);
    r.camera_matrix = Matrix4::TransformationMatrix({1, 2, 3}, {0.1f, 0.2f, 0.3f}, {1, 1, 1});
    // The camera's inverse is set by hand, while SetWorldMatrix below fills in the world's inverse
    // itself.
    r.inverse_camera_matrix = r.camera_matrix.InversedFast();
    r.SetWorldMatrix(Matrix4::TransformationMatrix({-4, 5, 6}, {0.3f, 0.2f, 0.1f}, {2, 2, 2}));
    system_.current_color = {0.1f, 0.2f, 0.3f, 0.4f};
    system_.SetBuiltinUniforms();

    ASSERT_EQ(Names(Calls()), (std::vector<std::string>{"SetFrameUniforms", "SetViewUniforms",
                                                        "SetTransformUniforms"}));
    const RendererCall& frame = Calls()[0];
    EXPECT_EQ(frame.Arg<f32>(0), in::i);
    EXPECT_EQ(frame.Arg<u64>(1), in::a);
    EXPECT_EQ(frame.Arg<f32>(2), 10.0f);  // the low four bits of 0x5A
    EXPECT_EQ(frame.Arg<Color>(3).b, 0.3f);
    EXPECT_EQ(frame.Arg<bool>(4), false);  // h is 3
    EXPECT_EQ(frame.Arg<bool>(5), true);   // b is 2.5
    EXPECT_TRUE(SameRecord(frame.Arg<render::UniformRecord>(6), in::d));
    EXPECT_EQ(frame.Arg<f32>(7), in::b);
    EXPECT_EQ(frame.Arg<f32>(8), in::c);
    EXPECT_EQ(frame.Arg<u64>(9), in::j);

    const RendererCall& view = Calls()[1];
    EXPECT_TRUE(SameMatrix(view.Arg<Matrix4>(0), r.camera_matrix));
    EXPECT_NEAR(view.Arg<f32>(1), 0.5f, 1e-6f);
    EXPECT_NEAR(view.Arg<f32>(2), 100.0f, 1e-2f);
    EXPECT_EQ(view.Arg<f32>(3), r.projection_matrix.m[1][1]);
    EXPECT_EQ(view.Arg<f32>(4), -11.0f);

    const RendererCall& transform = Calls()[2];
    EXPECT_TRUE(SameMatrix(transform.Arg<render::Matrix44>(0), r.projection_matrix));
    EXPECT_TRUE(SameMatrix(transform.Arg<Matrix4>(1), r.camera_matrix));
    EXPECT_TRUE(SameMatrix(transform.Arg<Matrix4>(2), r.inverse_camera_matrix));
    EXPECT_TRUE(SameMatrix(transform.Arg<Matrix4>(3), r.world_matrix));
    EXPECT_TRUE(SameMatrix(transform.Arg<Matrix4>(4), r.inverse_world_matrix));
    // The projection matrix is passed twice, as arguments 0 and 5.
    EXPECT_TRUE(SameMatrix(transform.Arg<render::Matrix44>(5), r.projection_matrix));
    EXPECT_TRUE(SameRecord(transform.Arg<render::UniformRecord>(6), in::e));
    EXPECT_TRUE(SameRecord(transform.Arg<render::UniformRecord>(7), in::f));
    EXPECT_EQ(transform.Arg<u64>(8), 1u);
}

TEST_F(ImmediateDrawing, TheTwoFrameSwitchesTestHForZeroAndBAsPositive) {
    struct Case {
        u32 h;
        f32 b;
        bool h_is_zero, b_positive;
    };
    // The edges of both tests: NaN is not greater than zero, so it gives false, while the smallest
    // denormal still counts as positive, so b is compared with zero itself and not with some small
    // threshold.
    const Case cases[] = {{0, 1.0f, true, true},
                          {7, 0.0f, false, false},
                          {0, -2.0f, true, false},
                          {1, std::numeric_limits<f32>::quiet_NaN(), false, false},
                          {0, std::numeric_limits<f32>::denorm_min(), true, true}};
    for (const Case& c : cases) {
        host_.renderer.ClearLog();
        system_.uniform_input_h = c.h;
        system_.uniform_input_b = c.b;
        system_.SetBuiltinUniforms();
        EXPECT_EQ(Calls()[0].Arg<bool>(4), c.h_is_zero) << c.h;
        EXPECT_EQ(Calls()[0].Arg<bool>(5), c.b_positive) << c.b;
    }
}

// Each line needs two 2-byte indices and two 20-byte vertices. Three lines take 12 and 120 bytes;
// two need only 8 and 80, so nothing is resized and the old sizes stay; five grow the buffers to
// exactly 20 and 200, with no spare room.
TEST_F(ImmediateDrawing, BuffersGrowToExactlyWhatACallNeedsAndNeverShrink) {
    // Ten points cover the largest step, five lines of two points.
    const Vector3 positions[10] = {};
    struct Step {
        u32 lines;
        u64 index_bytes, vertex_bytes;  // afterwards
        bool resizes;
    };
    const Step steps[] = {{3, 12, 120, true},
                          {2, 12, 120, false},
                          {3, 12, 120, false},
                          {5, 20, 200, true},
                          {1, 20, 200, false}};
    for (const Step& step : steps) {
        host_.renderer.ClearLog();
        system_.DrawLines(step.lines, positions, nullptr, nullptr, nullptr, nullptr, 0);
        EXPECT_EQ(Find(Calls(), "ResizeBuffer") != nullptr, step.resizes) << step.lines;
        EXPECT_EQ(host_.renderer.BufferBytes(ib_).size(), step.index_bytes) << step.lines;
        EXPECT_EQ(host_.renderer.BufferBytes(vb_).size(), step.vertex_bytes) << step.lines;
        // The draw takes its index count from the call and not from the buffer, which may still be
        // larger from an earlier step.
        EXPECT_EQ(host_.renderer.Draws().back().indices.size(), 2u * step.lines);
    }
}

// A need of zero bytes never exceeds the current size, so both ResizeBuffer calls drop out while
// the rest of the sequence stays. The null positions are fine because no vertex is read.
TEST_F(ImmediateDrawing, ACountOfZeroStillMapsBothBuffersAndDraws) {
    system_.DrawTriangles(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    std::vector<std::string> want = {
        "SetProgram",    "SetFrameUniforms", "SetViewUniforms", "SetTransformUniforms",
        "GetBufferSize", "MapBuffer",        "UnmapBuffer",     "SetIndexBuffer",
        "GetBufferSize", "MapBuffer",        "UnmapBuffer",     "SetVertexBuffer",
        "DrawIndexed"};
    EXPECT_EQ(Names(Calls()), want);
    EXPECT_EQ(Calls().back().Arg<u64>(1), 0u);
    EXPECT_EQ(system_.triangle_count, 0u);
}

// SetProgram comes first in a draw, and its failure ends the draw there: no texture is bound, no
// buffer grows and neither counter moves. The second draw asks for a triangle with null positions,
// so it also relies on the vertices not being read.
TEST_F(ImmediateDrawing, AFailedSetProgramTouchesNothingElse) {
    const Vector3 positions[2] = {};
    host::HostTexture texture("t");
    host_.renderer.SetProgramFails(true);
    system_.DrawLines(1, positions, nullptr, nullptr, &texture, nullptr, 0);
    system_.DrawTriangles(1, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(Names(Calls()), (std::vector<std::string>{"SetProgram", "SetProgram"}));
    EXPECT_TRUE(host_.renderer.Draws().empty());
    EXPECT_EQ(system_.line_count, 0u);
    EXPECT_EQ(system_.triangle_count, 0u);
    EXPECT_TRUE(host_.renderer.BufferBytes(ib_).empty());
}

// A mapping that returns null is still followed by UnmapBuffer. Without it the buffer would count
// as mapped, and the next draw's mapping would be a fault.
TEST_F(ImmediateDrawing, ANullMappingSkipsTheDrawAndLeavesTheBufferUnmapped) {
    const Vector3 positions[4] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
    struct Case {
        const char* what;
        bool index_fails;  // else the vertex buffer's mapping fails
        std::vector<std::string> buffer_calls;
    };
    // The failure ends the sequence where it happens. When the vertex buffer fails, the index
    // buffer has already been filled and set, so its calls come first; in neither case is
    // DrawIndexed reached.
    const Case cases[] = {
        {"index buffer", true, {"GetBufferSize", "ResizeBuffer", "MapBuffer", "UnmapBuffer"}},
        {"vertex buffer",
         false,
         {"GetBufferSize", "ResizeBuffer", "MapBuffer", "UnmapBuffer", "SetIndexBuffer",
          "GetBufferSize", "ResizeBuffer", "MapBuffer", "UnmapBuffer"}},
    };
    for (const Case& c : cases) {
        // A system of its own for each case, so the buffers start empty and both resizes are
        // expected. The fixture's TearDown looks only at host_, which is why the faults of this
        // one are checked by hand below.
        TestRenderSystem host;
        host.renderer.SetCallLog(true);
        host.renderer.SetMapFails(
            true, c.index_fails ? host.system.index_buffer : host.system.vertex_buffer);
        host.system.DrawLines(2, positions, nullptr, nullptr, nullptr, nullptr, 0);
        const std::vector<std::string> names = Names(host.renderer.Calls());
        // Skips SetProgram and the three uniform calls, which are the same in both cases.
        EXPECT_EQ(std::vector<std::string>(names.begin() + 4, names.end()), c.buffer_calls)
            << c.what;
        EXPECT_EQ(host.system.line_count, 0u) << c.what;
        EXPECT_TRUE(host.renderer.Draws().empty()) << c.what;
        // Unmapped again: mapping it once more is no fault, and the next draw
        // goes through.
        host.renderer.SetMapFails(false);
        host.system.DrawLines(2, positions, nullptr, nullptr, nullptr, nullptr, 0);
        EXPECT_TRUE(host.renderer.Faults().empty()) << c.what;
        // Two and not four: only the draw that went through is counted.
        EXPECT_EQ(host.system.line_count, 2u) << c.what;
    }
}

// The matrix doubles and then moves by 2 along x. Its inverse halves, and its x translation is
// -(0.5 * 2) = -1, the fourth of the wanted values.
TEST(RendererWorldMatrix, SetWorldMatrixKeepsTheMatrixAndItsInverse) {
    host::HostRenderer renderer;
    Matrix4 m(Matrix3(2, 0, 0, 0, 2, 0, 0, 0, 2));
    m.m03 = 2.0f;
    renderer.SetWorldMatrix(m);
    EXPECT_TRUE(SameMatrix(renderer.world_matrix, m));
    const Matrix4& inverse = renderer.inverse_world_matrix;
    const f32 want[12] = {0.5f, 0, 0, -1, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0};
    // Reads the twelve elements as one run of floats from m00, row by row with the translation as
    // each row's fourth value; this depends on Matrix4 storing them in that order without gaps.
    const f32* got = &inverse.m00;
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(got[k], want[k], 1e-6f) << k;
    // The other matrices are the renderer's, not the setter's.
    EXPECT_TRUE(SameMatrix(renderer.camera_matrix, Matrix4()));
}

}  // namespace
