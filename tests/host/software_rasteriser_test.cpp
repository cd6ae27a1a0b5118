// The reference host's software rasteriser on its own, in framebuffer
// coordinates: coverage, blending, the scissor rectangle, depth and texels.
#include <gtest/gtest.h>

#include <limits>

#include "host/lib/software_rasteriser.h"

namespace {

using namespace qx;
using namespace qx::host;

RasterVertex At(f32 x, f32 y, Color color = {1, 1, 1, 1}, f32 u = 0, f32 v = 0, f32 z = 0.5f) {
    RasterVertex vertex;
    vertex.x = x;
    vertex.y = y;
    vertex.z = z;
    vertex.color = color;
    vertex.u = u;
    vertex.v = v;
    return vertex;
}

TEST(SoftwareRasteriser, TrianglesSharingAnEdgeCoverEachPixelOnce) {
    // Additive blending of 1/8 red shows any pixel that is drawn twice.
    SoftwareRasteriser raster(16, 16);
    RasterState state;
    state.blending = true;
    state.blend_function = BlendFunction::Additive;
    // One layer adds 0.125 * 255 = 31.875, stored as 32; a pixel drawn by both triangles would
    // hold about 64 and a missed one 0.
    const Color eighth{1, 0, 0, 0.125f};
    const RasterVertex a = At(2, 2, eighth), b = At(14, 2, eighth), c = At(14, 14, eighth),
                       d = At(2, 14, eighth);
    // The shared edge from a to c runs exactly through pixel centres such as (2.5, 2.5), so the
    // fill rule has to give each of them to just one of the two triangles.
    raster.DrawTriangle(a, b, c, state);
    raster.DrawTriangle(a, c, d, state);  // the other winding's order does not matter
    for (u32 y = 0; y < 16; ++y) {
        for (u32 x = 0; x < 16; ++x) {
            // Centres decide coverage: pixel 13 has its centre at 13.5 and is in, pixel 14 at 14.5
            // is out.
            const bool inside = x >= 2 && x < 14 && y >= 2 && y < 14;
            EXPECT_EQ(RedOf(raster.Pixel(x, y)), inside ? 32 : 0) << x << ", " << y;
        }
    }
}

TEST(SoftwareRasteriser, AlphaBlendingMixesWithWhatIsThere) {
    SoftwareRasteriser raster(4, 4);
    raster.Clear(PackRgba(0, 0, 255, 255));
    RasterState state;
    state.blending = true;
    raster.DrawTriangle(At(0, 0, {1, 0, 0, 0.25f}), At(4, 0, {1, 0, 0, 0.25f}),
                        At(0, 4, {1, 0, 0, 0.25f}), state);
    // Red is 0.25 * 255 = 63.75, rounded to 64, and blue 0.75 * 255 = 191.25, rounded to 191.
    // Alpha does not take the same weights, which would give 207 instead of 255.
    EXPECT_EQ(raster.Pixel(0, 0), PackRgba(64, 0, 191, 255));
    EXPECT_EQ(raster.Pixel(3, 3), PackRgba(0, 0, 255, 255));  // outside
    state.blending = false;
    raster.DrawTriangle(At(0, 0, {1, 0, 0, 0.25f}), At(4, 0, {1, 0, 0, 0.25f}),
                        At(0, 4, {1, 0, 0, 0.25f}), state);
    EXPECT_EQ(raster.Pixel(0, 0), PackRgba(255, 0, 0, 64));
}

TEST(SoftwareRasteriser, TheScissorRectangleClipsTrianglesAndLines) {
    SoftwareRasteriser raster(10, 10);
    RasterState state;
    state.scissor_test = true;
    // The values are left, top, right and bottom, with right and bottom exclusive: columns 2 to 5
    // and rows 3 to 7 stay open.
    state.scissor = {2, 3, 6, 8};
    // Unclipped, this triangle would fill the picture: the farthest centre gives 9.5 + 9.5 = 19,
    // below the 20 of its long edge.
    raster.DrawTriangle(At(0, 0), At(20, 0), At(0, 20), state);
    raster.DrawLine(At(0.5f, 9.5f), At(9.5f, 9.5f), state);  // entirely outside
    for (u32 y = 0; y < 10; ++y) {
        for (u32 x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 3 && y < 8;
            EXPECT_EQ(raster.Pixel(x, y) != 0, inside) << x << ", " << y;
        }
    }
}

TEST(SoftwareRasteriser, LinesStepOnePixelAlongTheLongerAxisWithBothEnds) {
    SoftwareRasteriser raster(10, 10);
    raster.DrawLine(At(1.5f, 1.5f, {1, 0, 0, 1}), At(7.5f, 4.5f, {0, 0, 1, 1}), RasterState{});
    u32 drawn = 0;
    for (u32 y = 0; y < 10; ++y) {
        for (u32 x = 0; x < 10; ++x) drawn += raster.Pixel(x, y) != 0;
    }
    // From x 1.5 to 7.5 there are 6 steps, hence 7 pixels with both ends; stepping along y, or
    // leaving out an end, would give fewer.
    EXPECT_EQ(drawn, 7u);
    EXPECT_EQ(raster.Pixel(1, 1), PackRgba(255, 0, 0, 255));
    EXPECT_EQ(raster.Pixel(7, 4), PackRgba(0, 0, 255, 255));
    // Step 3 of 6 lands on x 4.5 and y 1.5 + 3 * 0.5 = 3.0, which belongs to row 3. Both channels
    // are 127.5, rounded up to 128.
    EXPECT_EQ(raster.Pixel(4, 3), PackRgba(128, 0, 128, 255));  // half way
}

TEST(SoftwareRasteriser, DepthTestKeepsTheNearerFragmentAndWritesItsDepth) {
    struct Case {
        DepthFunction function;
        f32 second_depth;
        bool second_drawn;
    };
    const Case cases[] = {
        {DepthFunction::Less, 0.4f, true},      {DepthFunction::Less, 0.5f, false},
        {DepthFunction::LessEqual, 0.5f, true}, {DepthFunction::Greater, 0.6f, true},
        {DepthFunction::Never, 0.1f, false},    {DepthFunction::Always, 0.9f, true}};
    for (const Case& c : cases) {
        SoftwareRasteriser raster(4, 4);
        RasterState state;
        state.depth_test = true;
        // Always lets the first triangle lay down red at depth 0.5 whatever the buffer starts
        // with, so each case compares against a known depth.
        state.depth_function = DepthFunction::Always;
        raster.DrawTriangle(At(0, 0, {1, 0, 0, 1}), At(8, 0, {1, 0, 0, 1}), At(0, 8, {1, 0, 0, 1}),
                            state);
        state.depth_function = c.function;
        const Color blue{0, 0, 1, 1};
        raster.DrawTriangle(At(0, 0, blue, 0, 0, c.second_depth),
                            At(8, 0, blue, 0, 0, c.second_depth),
                            At(0, 8, blue, 0, 0, c.second_depth), state);
        EXPECT_EQ(BlueOf(raster.Pixel(1, 1)) == 255, c.second_drawn)
            << int(c.function) << " " << c.second_depth;
        // A rejected fragment must leave the depth alone as well as the colour, so 0.5 remains.
        EXPECT_FLOAT_EQ(raster.Depth(1, 1), c.second_drawn ? c.second_depth : 0.5f);
    }
}

TEST(SoftwareRasteriser, TexturesAreSampledAtTheNearestTexelClampedToTheEdges) {
    // Rows are stored one after another, so the texel in column x and row y holds y * 3 + x + 1.
    const u32 texels[6] = {1, 2, 3, 4, 5, 6};  // 3 x 2
    const TextureView texture{texels, 3, 2};
    struct Case {
        f32 u, v;
        u32 texel;
    };
    // For example, u 0.34 * 3 = 1.02 picks column 1, and v 0.49 * 2 = 0.98 still picks row 0. At
    // 1.0 the products are 3 and 2, one past the end, and are clamped to column 2 and row 1, texel
    // 6.
    const Case cases[] = {{0.0f, 0.0f, 1}, {0.34f, 0.0f, 2}, {0.99f, 0.49f, 3}, {0.0f, 0.5f, 4},
                          {1.0f, 1.0f, 6}, {-3.0f, 2.0f, 4}, {5.0f, -1.0f, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(SampleNearest(texture, c.u, c.v), c.texel) << c.u << ", " << c.v;
    EXPECT_EQ(SampleNearest(TextureView{}, 0.5f, 0.5f), PackRgba(255, 255, 255, 255));
}

TEST(SoftwareRasteriser, PerspectiveInterpolationFollowsW) {
    // The far end (w = 3) of a line takes a third of the screen-space weight
    // of the near end (w = 1) in the middle of the screen: 1/4 of the way.
    SoftwareRasteriser raster(9, 1);
    RasterVertex near_end = At(0.5f, 0.5f, {0, 0, 0, 1});
    RasterVertex far_end = At(8.5f, 0.5f, {1, 0, 0, 1});
    far_end.w = 3.0f;
    raster.DrawLine(near_end, far_end, RasterState{});
    // The middle weights are 0.5 / 1 and 0.5 / 3, so red gets (1/6) / (2/3) = 1/4 of 255, which is
    // 63.75 and rounds to 64. Interpolation that ignored w would give 128.
    EXPECT_EQ(RedOf(raster.Pixel(4, 0)), 64);
}

// A corner just in front of the camera projects arbitrarily far away: what
// is in view of a line or triangle reaching out there is drawn all the same.
TEST(SoftwareRasteriser, LinesReachingFarBeyondThePictureDrawWhatIsInView) {
    struct Case {
        const char* name;
        f32 x0, y0, x1, y1;
        bool (*drawn)(u32 x, u32 y);
    };
    const Case cases[] = {
        {"to x 1e5", 10.5f, 128.5f, 1e5f, 128.5f, [](u32 x, u32 y) { return y == 128 && x >= 10; }},
        {"to x 1e7", 10.5f, 128.5f, 1e7f, 128.5f, [](u32 x, u32 y) { return y == 128 && x >= 10; }},
        {"to x 1e30", 10.5f, 128.5f, 1e30f, 128.5f,
         [](u32 x, u32 y) { return y == 128 && x >= 10; }},
        {"up to y -1e9", 50.5f, 200.5f, 50.5f, -1e9f,
         [](u32 x, u32 y) { return x == 50 && y <= 200; }},
        {"diagonally out", 10.5f, 10.5f, 10.5f + 1e7f, 10.5f + 1e7f,
         [](u32 x, u32 y) { return x == y && x >= 10; }},
        {"across from afar", -1e7f, 100.5f, 1e7f, 100.5f, [](u32, u32 y) { return y == 100; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoftwareRasteriser raster(256, 256);
        raster.DrawLine(At(c.x0, c.y0, {1, 0, 0, 1}), At(c.x1, c.y1, {0, 0, 1, 1}), RasterState{});
        u32 wrong = 0;
        for (u32 y = 0; y < 256; ++y)
            for (u32 x = 0; x < 256; ++x) wrong += (raster.Pixel(x, y) != 0) != c.drawn(x, y);
        EXPECT_EQ(wrong, 0u);
    }
    // The colour still runs from the start to the far end.
    SoftwareRasteriser raster(256, 256);
    raster.DrawLine(At(10.5f, 128.5f, {1, 0, 0, 1}), At(1e5f, 128.5f, {0, 0, 1, 1}), RasterState{});
    EXPECT_EQ(raster.Pixel(10, 128), PackRgba(255, 0, 0, 255));
    // Pixel 255 is 245 of 99989.5 units along, about 0.25 percent, so at most one step of 255 has
    // passed from red to blue.
    EXPECT_GE(RedOf(raster.Pixel(255, 128)), 254);
    EXPECT_LE(BlueOf(raster.Pixel(255, 128)), 1);
}

TEST(SoftwareRasteriser, TrianglesReachingFarBeyondThePictureCoverWhatIsInView) {
    const auto below_the_long_edge = [](u32 x, u32 y) { return x >= 10 && y >= 10 && y < 250; };
    struct Case {
        const char* name;
        RasterVertex a, b, c;
        bool (*covered)(u32 x, u32 y);
    };
    const Color red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    // A product of two coordinates near 1e30 overflows f32, whose limit is about 3.4e38, so edge
    // products formed plainly in that type would not survive these cases.
    const Case cases[] = {
        {"a corner at x 1e10", At(10, 10, red), At(1e10f, 10, red), At(10, 250, blue),
         below_the_long_edge},
        {"a corner at x 1e30", At(10, 10, red), At(1e30f, 10, red), At(10, 250, blue),
         below_the_long_edge},
        {"every corner far out", At(-1e30f, -1e30f), At(1e30f, -1e30f), At(0, 1e30f),
         [](u32, u32) { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoftwareRasteriser raster(256, 256);
        raster.DrawTriangle(c.a, c.b, c.c, RasterState{});
        u32 wrong = 0;
        for (u32 y = 0; y < 256; ++y)
            for (u32 x = 0; x < 256; ++x) wrong += (raster.Pixel(x, y) != 0) != c.covered(x, y);
        EXPECT_EQ(wrong, 0u);
        if (c.covered != below_the_long_edge) continue;
        // Half way down, half way from red to blue.
        EXPECT_NEAR(BlueOf(raster.Pixel(100, 129)), 127, 1);
        // The centre of row 129 lies 119.5 of 240 down, so blue is 126.97 and red 128.03.
        EXPECT_NEAR(RedOf(raster.Pixel(100, 129)), 128, 1);
    }
}

TEST(SoftwareRasteriser, CornersThatAreNotNumbersOrInfinitePaintNothing) {
    const f32 nan = std::numeric_limits<f32>::quiet_NaN(),
              infinity = std::numeric_limits<f32>::infinity();
    for (const f32 bad : {nan, infinity, -infinity}) {
        SCOPED_TRACE(bad);
        SoftwareRasteriser raster(64, 64);
        // The other corners lie inside the picture, so an empty result comes from the one bad
        // coordinate, tried in x and then in y.
        raster.DrawLine(At(bad, 10), At(20, 20), RasterState{});
        raster.DrawLine(At(10, 10), At(20, bad), RasterState{});
        raster.DrawTriangle(At(bad, 10), At(60, 10), At(10, 60), RasterState{});
        raster.DrawTriangle(At(10, 10), At(60, bad), At(10, 60), RasterState{});
        u32 drawn = 0;
        for (u32 pixel : raster.pixels()) drawn += pixel != 0;
        EXPECT_EQ(drawn, 0u);
    }
}

}  // namespace
