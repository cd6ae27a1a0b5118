// Immediate drawing past what one draw with u16 indices addresses, and
// buffer sizes past 32 bits.
#include <gtest/gtest.h>

#include <vector>

#include "host/lib/host_render_system.h"
#include "host/lib/idle_renderer.h"
#include "tests/host/support/test_render_system.h"

namespace {

using namespace qx;

struct Case {
    const char* what;
    bool lines;
    u32 count;
    std::vector<u32> draw_indices;  // index count of each DrawIndexed
};

TEST(ImmediateLimits, CallsPastSixtyFiveThousandVerticesAreDrawnInParts) {
    const Case cases[] = {
        {"32,768 lines: one draw", true, 32768, {65536}},
        {"one line more", true, 32769, {65536, 2}},
        {"80,000 lines", true, 80000, {65536, 65536, 28928}},
        {"21,845 triangles: one draw", false, 21845, {65535}},
        {"one triangle more", false, 21846, {65535, 3}},
    };
    for (const Case& c : cases) {
        const u32 corners = c.lines ? 2 : 3;
        // Each vertex carries its own number, so every part shows where it starts.
        std::vector<Vector3> positions(size_t{c.count} * corners);
        for (size_t i = 0; i < positions.size(); ++i) positions[i].x = static_cast<f32>(i);
        std::vector<Color> colors(positions.size(), Color{0.5f, 0.5f, 0.5f, 1.0f});

        host::TestRenderSystem host;
        host.renderer.SetCallLog(true);
        host.system.line_count = 1;
        host.system.triangle_count = 2;
        if (c.lines) {
            host.system.DrawLines(c.count, positions.data(), colors.data(), nullptr, nullptr,
                                  nullptr, 0);
        } else {
            host.system.DrawTriangles(c.count, positions.data(), colors.data(), nullptr, nullptr,
                                      nullptr, 0);
        }

        const auto& draws = host.renderer.Draws();
        ASSERT_EQ(draws.size(), c.draw_indices.size()) << c.what;
        u32 first_vertex = 0;
        for (size_t d = 0; d < draws.size(); ++d) {
            const u32 n = c.draw_indices[d];
            EXPECT_EQ(draws[d].index_count, n) << c.what << ", part " << d;
            ASSERT_EQ(draws[d].indices.size(), n);
            EXPECT_EQ(draws[d].indices.front(), 0u) << c.what << ", part " << d;
            EXPECT_EQ(draws[d].indices.back(), n - 1) << c.what << ", part " << d;
            ASSERT_EQ(draws[d].vertices.size(), n);
            EXPECT_EQ(draws[d].vertices.front().position.x, static_cast<f32>(first_vertex))
                << c.what << ", part " << d;
            EXPECT_EQ(draws[d].vertices.back().position.x, static_cast<f32>(first_vertex + n - 1))
                << c.what;
            first_vertex += n;
        }
        EXPECT_EQ(first_vertex, positions.size()) << c.what;
        EXPECT_EQ(host.system.line_count, c.lines ? 1 + c.count : 1u) << c.what;
        EXPECT_EQ(host.system.triangle_count, c.lines ? 2u : 2 + c.count) << c.what;
        // One program and one set of uniforms for the whole call; the buffers
        // grow once, to the first part's size.
        u32 programs = 0, resizes = 0;
        for (const auto& call : host.renderer.Calls()) {
            programs += call.name == "SetProgram";
            resizes += call.name == "ResizeBuffer";
        }
        EXPECT_EQ(programs, 1u) << c.what;
        EXPECT_EQ(resizes, 2u) << c.what;
        EXPECT_TRUE(host.renderer.Faults().empty()) << c.what;
    }
}

TEST(ImmediateLimits, GivenIndicesAreNeverSplit) {
    // With indices, the vertices of a draw may be shared across any part of
    // the index list, so the call stays one draw.
    const u32 triangles = 30000;
    std::vector<u16> indices(size_t{triangles} * 3);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<u16>(i % 4);
    const Vector3 positions[4] = {};
    host::TestRenderSystem host;
    host.renderer.SetCallLog(true);
    host.system.DrawTriangles(triangles, positions, nullptr, nullptr, nullptr, indices.data(), 4);
    ASSERT_EQ(host.renderer.Draws().size(), 1u);
    EXPECT_EQ(host.renderer.Draws()[0].index_count, 90000u);
    EXPECT_EQ(host.renderer.Draws()[0].vertices.size(), 4u);
    EXPECT_EQ(host.system.triangle_count, triangles);
}

// Takes buffer sizes without allocating them: a buffer maps onto a small
// scratch block when it fits there, and gives null otherwise.
class SizeOnlyRenderer final : public host::IdleRenderer {
public:
    std::vector<u64> resizes;
    u32 draws = 0;
    u32 unmaps = 0;

    u64 GetBufferSize(render::BufferHandle buffer) override { return sizes_[buffer & 1]; }
    void* MapBuffer(render::BufferHandle buffer) override {
        return sizes_[buffer & 1] <= sizeof scratch_ ? scratch_ : nullptr;
    }
    void UnmapBuffer(render::BufferHandle) override { ++unmaps; }
    void ResizeBuffer(render::BufferHandle buffer, u32, u64 bytes, u32, u32) override {
        resizes.push_back(bytes);
        sizes_[buffer & 1] = bytes;
    }
    void DrawIndexed(u32, u32, bool, u32) override { ++draws; }

private:
    u64 sizes_[2] = {};  // by the handle's low bit
    alignas(8) u8 scratch_[64] = {};
};

TEST(ImmediateLimits, BufferSizesAreComputedIn64Bits) {
    struct SizeCase {
        const char* what;
        u32 lines, vertex_count;
        std::vector<u64> resizes;
        u32 unmaps;
    };
    const SizeCase cases[] = {
        // 2^32 indices take 2^33 bytes, which is 0 in 32 bits.
        {"2^31 lines", 0x80000000u, 2, {u64{1} << 33}, 1},
        // 20 x (2^32 - 1) bytes of vertices.
        {"2^32 - 1 vertices", 1, 0xFFFFFFFFu, {4, 85899345900ull}, 2},
    };
    const u16 indices[2] = {0, 1};  // only the first line's are ever read
    for (const SizeCase& c : cases) {
        host::HostRenderSystem host;
        SizeOnlyRenderer sizes;
        host.system.renderer = &sizes;
        ASSERT_EQ(host.system.index_buffer & 1, 0u);
        ASSERT_EQ(host.system.vertex_buffer & 1, 1u);
        host.system.DrawLines(c.lines, nullptr, nullptr, nullptr, nullptr, indices, c.vertex_count);
        EXPECT_EQ(sizes.resizes, c.resizes) << c.what;
        EXPECT_EQ(sizes.unmaps, c.unmaps) << c.what;
        EXPECT_EQ(sizes.draws, 0u) << c.what;  // the buffer too large to map skips the draw
        EXPECT_EQ(host.system.line_count, 0u) << c.what;
    }
}

}  // namespace
