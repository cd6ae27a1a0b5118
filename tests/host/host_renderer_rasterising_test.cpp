// The host renderer's rasterising switch: while it is off a draw reaches
// everything but the framebuffer. The same small scene (a depth-tested,
// textured triangle, additive lines and two draws past their buffers) goes
// to one renderer with the switch on and one with it off.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "host/lib/host_render_system.h"
#include "render/immediate_vertex.h"
#include "tests/host/support/test_renderer.h"

namespace {

using namespace qx;
using host::HostRenderer;
using host::PackRgba;
using host::TestRenderer;

constexpr u32 size = 16;
constexpr u32 cleared = PackRgba(1, 2, 3, 4);
constexpr f32 cleared_depth = 0.5f;

// The buffers' contents and everything a draw reads are the same in both
// renderers: the layout and the texture belong to the scene.
struct Scene {
    render::VertexLayout layout;
    host::HostTexture texture{"checker"};

    Scene() {
        host::BuildImmediateLayout(layout);
        texture.width = texture.height = 2;
        texture.pixels = {PackRgba(255, 0, 0, 255), PackRgba(0, 255, 0, 255),
                          PackRgba(0, 0, 255, 255), PackRgba(255, 255, 255, 255)};
    }

    static void Fill(HostRenderer& renderer, render::BufferHandle buffer, const void* bytes,
                     u32 count) {
        renderer.ResizeBuffer(buffer, 0, count, 0, 1);
        std::memcpy(renderer.MapBuffer(buffer), bytes, count);
        renderer.UnmapBuffer(buffer);
    }

    // Clip space is the world's: x and y from -1 to 1 across the picture.
    void Draw(HostRenderer& renderer) {
        const render::BufferHandle indices = renderer.CreateBuffer();
        const render::BufferHandle vertices = renderer.CreateBuffer();
        const render::ImmediateVertex corners[4] = {
            {-0.8f, -0.8f, 0.25f, 255, 255, 255, 255, 0, 0},
            {0.8f, -0.8f, 0.25f, 255, 200, 100, 255, 65535, 0},
            {-0.8f, 0.8f, 0.25f, 100, 255, 255, 255, 0, 65535},
            {0.9f, 0.9f, 0.75f, 0, 128, 255, 128, 0, 0}};
        Fill(renderer, vertices, corners, sizeof corners);
        renderer.SetVertexBuffer(vertices, &layout);
        renderer.SetIndexBuffer(indices);

        const u16 triangle[3] = {0, 1, 2};
        Fill(renderer, indices, triangle, sizeof triangle);
        renderer.SetUniformTexture(renderer.GetUniform("u_tex"), &texture);
        renderer.SetProgram(host::host_immediate_programs[0]);
        renderer.EnableBlending(false);
        renderer.EnableDepthTest(true);
        renderer.SetDepthFunction(2, 1);  // less
        renderer.DrawIndexed(1, 3, true, 0);

        const u16 lines[4] = {0, 3, 1, 2};
        Fill(renderer, indices, lines, sizeof lines);
        renderer.SetProgram(host::host_immediate_programs[2]);
        renderer.EnableDepthTest(false);
        renderer.EnableBlending(true);
        renderer.SetBlendFunction(1);
        renderer.DrawIndexed(0, 4, true, 0);

        // Faults, and nothing drawn: indices past the index buffer, and an
        // index past the vertex buffer.
        renderer.DrawIndexed(0, 40, true, 0);
        const u16 stray[2] = {3, 4};
        Fill(renderer, indices, stray, sizeof stray);
        renderer.DrawIndexed(0, 2, true, 0);
    }
};

// Every byte of a value without padding (numbers, handles, pointers,
// matrices, colours, the layout), so that two logs compare exactly.
template <typename T>
void Bits(std::ostringstream& out, const T& value) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (unsigned char byte : bytes) out << std::hex << int{byte} << ' ';
    out << std::dec << "| ";
}

std::string Log(const TestRenderer& renderer) {
    std::ostringstream out;
    for (const host::RendererCall& call : renderer.Calls()) {
        out << call.name << " (" << (call.thread == std::this_thread::get_id()) << "): ";
        for (const host::RendererArgument& argument : call.arguments) {
            std::visit(
                [&](const auto& value) {
                    using T = std::decay_t<decltype(value)>;
                    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool>) {
                        out << value << " | ";
                    } else {
                        Bits(out, value);
                    }
                },
                argument);
        }
        out << '\n';
    }
    for (const host::DrawSnapshot& draw : renderer.Draws()) {
        out << "draw " << draw.primitive << ' ' << draw.index_count << " ("
            << (draw.thread == std::this_thread::get_id()) << "): ";
        for (u16 index : draw.indices) out << index << ' ';
        for (const host::DecodedVertex& vertex : draw.vertices) {
            Bits(out, vertex.position);
            Bits(out, vertex.color);
            Bits(out, vertex.uv);
        }
        Bits(out, draw.layout);
        out << draw.program << ' ' << draw.texture << ' ' << draw.state.depth_test
            << draw.state.blending << draw.state.switch0 << draw.state.switch1 << ' '
            << draw.state.depth_function[0] << ' ' << draw.state.depth_function[1] << ' '
            << draw.state.blend_function << ' ';
        Bits(out, draw.world);
        Bits(out, draw.frame_color);
        out << '\n';
    }
    for (const std::string& fault : renderer.Faults()) out << "fault: " << fault << '\n';
    return out.str();
}

class RasterisingSwitch : public ::testing::Test {
protected:
    RasterisingSwitch() {
        for (HostRenderer* renderer : {&on_, &off_}) {
            renderer->SetImmediatePrograms(host::host_immediate_programs);
            renderer->SetCallLog(true);
            renderer->Framebuffer().Clear(cleared, cleared_depth);
        }
        off_.SetRasterising(false);
    }

    Scene scene_;
    TestRenderer on_{size, size};
    TestRenderer off_{size, size};
};

TEST_F(RasterisingSwitch, OffLeavesTheFramebufferAloneAndRecordsTheSameDraws) {
    EXPECT_TRUE(on_.Rasterising());
    EXPECT_FALSE(off_.Rasterising());
    scene_.Draw(on_);
    scene_.Draw(off_);

    // The scene draws: the triangle is textured and nearer than the clear,
    // and a line crosses it.
    int drawn = 0, nearer = 0;
    for (u32 y = 0; y < size; ++y) {
        for (u32 x = 0; x < size; ++x) {
            drawn += on_.Framebuffer().Pixel(x, y) != cleared;
            nearer += on_.Framebuffer().Depth(x, y) < cleared_depth;
        }
    }
    EXPECT_GT(drawn, 40);
    EXPECT_GT(nearer, 40);
    EXPECT_EQ(off_.Framebuffer().pixels(), std::vector<u32>(size * size, cleared));
    for (u32 y = 0; y < size; ++y)
        for (u32 x = 0; x < size; ++x)
            ASSERT_EQ(off_.Framebuffer().Depth(x, y), cleared_depth) << x << ", " << y;

    // The calls, the snapshots and the fault are the same either way, and so
    // are the buffers' bytes.
    ASSERT_EQ(on_.Draws().size(), 2u);
    ASSERT_EQ(on_.Faults().size(), 2u);
    EXPECT_EQ(Log(off_), Log(on_));
    for (render::BufferHandle buffer = 0x100; buffer < 0x102; ++buffer)
        EXPECT_EQ(off_.BufferBytes(buffer), on_.BufferBytes(buffer)) << buffer;
}

// Without the call log nothing reads the vertices, but misuse is still found.
TEST_F(RasterisingSwitch, OffWithoutTheCallLogStillReportsFaults) {
    on_.SetCallLog(false);
    off_.SetCallLog(false);
    scene_.Draw(on_);
    scene_.Draw(off_);
    EXPECT_EQ(off_.Framebuffer().pixels(), std::vector<u32>(size * size, cleared));
    EXPECT_NE(on_.Framebuffer().pixels(), off_.Framebuffer().pixels());
    EXPECT_EQ(off_.Faults(), on_.Faults());
    EXPECT_EQ(off_.Faults().size(), 2u);
    EXPECT_TRUE(off_.Calls().empty());
    EXPECT_TRUE(off_.Draws().empty());
}

TEST_F(RasterisingSwitch, SwitchedOnAgainTheNextDrawsLandAsIfItHadAlwaysBeenOn) {
    scene_.Draw(off_);
    off_.SetRasterising(true);
    scene_.Draw(off_);
    scene_.Draw(on_);
    EXPECT_EQ(off_.Framebuffer().pixels(), on_.Framebuffer().pixels());
    for (u32 y = 0; y < size; ++y)
        for (u32 x = 0; x < size; ++x)
            ASSERT_EQ(off_.Framebuffer().Depth(x, y), on_.Framebuffer().Depth(x, y));
}

}  // namespace
