// Packing one vertex of immediate drawing: positions as they are, colour
// channels and texture coordinates clamped and truncated, defaults for
// missing arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "render/render_system.h"

namespace {

using qx::f32;
using qx::render::ImmediateVertex;
using qx::render::RenderSystem;

// A NaN compares false with everything, so a clamp's result for it hangs on which way its
// comparisons are written; the tables below fix that result at 0.
constexpr f32 nan = std::numeric_limits<f32>::quiet_NaN();
constexpr f32 inf = std::numeric_limits<f32>::infinity();

TEST(ImmediateVertexPacking, ColourChannelsAreClampedThenTruncated) {
    struct Case {
        f32 channel;
        qx::u8 byte;
    };
    // The product with 255 loses its fraction: 0.5 gives 127.5 and so 127, 0.999 gives 254.7 and
    // so 254, 0.0039 gives 0.99 and so 0. Rounding to nearest would give 128, 255 and 1.
    const Case cases[] = {{0.5f, 127}, {1.0f, 255}, {0.999f, 254},      {-3.0f, 0},
                          {nan, 0},    {-nan, 0},   {7.0f, 255},        {inf, 255},
                          {-inf, 0},   {0.0f, 0},   {1.0f / 255.0f, 1}, {0.0039f, 0}};
    for (const Case& c : cases) {
        // The channel in each place, with distinct values in the others.
        const qx::Color colors[4] = {{c.channel, 0.0f, 1.0f, 0.2f},
                                     {0.0f, c.channel, 0.2f, 1.0f},
                                     {1.0f, 0.2f, c.channel, 0.0f},
                                     {0.2f, 1.0f, 0.0f, c.channel}};
        for (int place = 0; place < 4; ++place) {
            ImmediateVertex out{};
            RenderSystem::PackImmediateVertex(&out, nullptr, &colors[place], nullptr);
            const qx::u8 got[4] = {out.r, out.g, out.b, out.a};
            EXPECT_EQ(got[place], c.byte) << "channel " << c.channel << " at " << place;
        }
    }
}

TEST(ImmediateVertexPacking, TextureCoordinatesScaleBy65535) {
    struct Case {
        f32 coordinate;
        qx::u16 value;
    };
    // Truncated as the colours are: 0.5 x 65535 = 32767.5 gives 32767, and 0.25 gives 16383.75 and
    // so 16383.
    const Case cases[] = {{0.5f, 32767}, {1.0f, 65535}, {0.0f, 0},     {-0.5f, 0},
                          {nan, 0},      {2.0f, 65535}, {0.25f, 16383}};
    for (const Case& c : cases) {
        // The fixed 0.75 beside the tested value, 49151.25 and so 49151, would show u and v being
        // swapped.
        const qx::tVector2<float> uvs[2] = {{c.coordinate, 0.75f}, {0.75f, c.coordinate}};
        ImmediateVertex out{};
        RenderSystem::PackImmediateVertex(&out, nullptr, nullptr, &uvs[0]);
        EXPECT_EQ(out.u, c.value) << c.coordinate;
        EXPECT_EQ(out.v, 49151);
        RenderSystem::PackImmediateVertex(&out, nullptr, nullptr, &uvs[1]);
        EXPECT_EQ(out.v, c.value) << c.coordinate;
        EXPECT_EQ(out.u, 49151);
    }
}

TEST(ImmediateVertexPacking, PositionsAreCopiedUnchanged) {
    // The NaN and the 3e30 would not survive the clamp that colours and uvs go through.
    const qx::Vector3 position{-1234.5f, nan, 3e30f};
    ImmediateVertex out{};
    RenderSystem::PackImmediateVertex(&out, &position, nullptr, nullptr);
    EXPECT_EQ(out.x, -1234.5f);
    // A NaN is unequal to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(out.y));
    EXPECT_EQ(out.z, 3e30f);
}

TEST(ImmediateVertexPacking, MissingArraysGiveTheOriginWhiteAndZeroUvs) {
    ImmediateVertex out;
    // Filled with a pattern because zeroed memory would hide a position or uv that is left
    // unwritten.
    std::memset(&out, 0x5A, sizeof out);
    RenderSystem::PackImmediateVertex(&out, nullptr, nullptr, nullptr);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 0.0f);
    EXPECT_EQ(out.r, 255);
    EXPECT_EQ(out.g, 255);
    EXPECT_EQ(out.b, 255);
    EXPECT_EQ(out.a, 255);
    EXPECT_EQ(out.u, 0);
    EXPECT_EQ(out.v, 0);
}

}  // namespace
