// Lines and a textured, coloured triangle drawn through immediate drawing
// into the reference host's software renderer land where the camera and the
// projection put them, in the colours the programs give them. The picture is
// left in the build tree (immediate_picture.png) to be looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "host/lib/host_render_png.h"
#include "host/lib/host_render_system.h"

namespace {

using namespace qx;
using host::PackRgba;

constexpr u32 width = 80, height = 60;
constexpr f32 quarter_turn = 1.57079633f;

u32 ChannelDistance(u32 a, u32 b) {
    u32 most = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int d =
            std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255));
        most = std::max(most, static_cast<u32>(d));
    }
    return most;
}

class ImmediatePicture : public ::testing::Test {
protected:
    void SetUp() override {
        // A 90-degree vertical field of view: a point (x, y, z) in view space
        // lands at ndc (0.75 x / z, y / z), so at pixel
        // (40 + 30 x / z, 30 - 30 y / z).
        host_.renderer.projection_matrix =
            host::PerspectiveProjection(quarter_turn, f32(width) / f32(height), 0.5f, 50.0f);
        // The camera stands at (1, 0, 0) looking along +z and the world is
        // moved by (0, 0, 1): a local point p is at p + (-1, 0, 1) in view.
        host_.renderer.SetCamera(host::LookAt({1, 0, 0}, {1, 0, 10}, {0, 1, 0}));
        host_.renderer.SetWorldMatrix(Matrix4::TranslationMatrix({0, 0, 1}));
    }
    void TearDown() override {
        for (const std::string& fault : host_.renderer.Faults()) ADD_FAILURE() << fault;
    }

    void ExpectPixel(u32 x, u32 y, u32 want, const char* what) {
        const u32 got = host_.renderer.Framebuffer().Pixel(x, y);
        EXPECT_LE(ChannelDistance(got, want), 1u)
            << what << " at (" << x << ", " << y << "): got 0x" << std::hex << got << ", want 0x"
            << want;
    }

    host::HostRenderSystem host_{width, height};
};

TEST_F(ImmediatePicture, LinesAndATexturedColouredTriangleLandOnTheirPixels) {
    // A 2 x 2 texture: red, green on the first row; blue, white below (the
    // triangle covers the upper left half of it, so white never shows).
    host::HostTexture texture("checker");
    texture.width = texture.height = 2;
    texture.pixels = {PackRgba(255, 0, 0, 255), PackRgba(0, 255, 0, 255), PackRgba(0, 0, 255, 255),
                      PackRgba(255, 255, 255, 255)};

    // View (-1, 1, 2), (1, 1, 2), (-1, -1, 2): pixels (25, 15), (55, 15),
    // (25, 45), with uv (0, 0), (1, 0), (0, 1); the hypotenuse is x + y = 70.
    const Vector3 corners[3] = {{0, 1, 1}, {2, 1, 1}, {0, -1, 1}};
    const tVector2<float> uvs[3] = {{0, 0}, {1, 0}, {0, 1}};
    const Color tint{1.0f, 0.6f, 0.5f, 1.0f};
    const Color tints[3] = {tint, tint, tint};
    host_.system.DrawTriangles(1, corners, tints, uvs, &texture, nullptr, 0);

    // A red line along row 41 from x 32 to 47 (view y -1.5 at z 4), and a
    // green one down column 55 from y 22 to 37 (view x 2 at z 4), coloured
    // by their ends.
    const Vector3 ends[4] = {{0, -1.5f, 3}, {2, -1.5f, 3}, {3, 1, 3}, {3, -1, 3}};
    const Color colors[4] = {{1, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 1, 0, 1}};
    host_.system.DrawLines(2, ends, colors, nullptr, nullptr, nullptr, 0);

    const std::string path = std::string(QX_RENDER_PICTURE_DIR) + "/immediate_picture.png";
    EXPECT_TRUE(host::WritePng(path, host_.renderer.Framebuffer())) << path;

    const u32 red = PackRgba(255, 0, 0, 255), green = PackRgba(0, 255, 0, 255), none = 0;
    // The texel times the vertex colour (0.6 packs to 153, 0.5 to 127).
    ExpectPixel(30, 20, PackRgba(255, 0, 0, 255), "upper left texel, red");
    ExpectPixel(48, 18, PackRgba(0, 153, 0, 255), "upper right texel, green");
    ExpectPixel(28, 40, PackRgba(0, 0, 127, 255), "lower left texel, blue");
    ExpectPixel(24, 30, none, "left of the triangle");
    ExpectPixel(40, 14, none, "above the triangle");
    ExpectPixel(40, 32, none, "beyond the hypotenuse");

    for (u32 x = 33; x <= 46; ++x) ExpectPixel(x, 41, red, "red line");
    ExpectPixel(40, 40, none, "above the red line");
    ExpectPixel(40, 42, none, "below the red line");
    ExpectPixel(29, 41, none, "left of the red line");
    ExpectPixel(50, 41, none, "right of the red line");
    for (u32 y = 23; y <= 36; ++y) ExpectPixel(55, y, green, "green line");
    ExpectPixel(54, 30, none, "left of the green line");
    ExpectPixel(56, 30, none, "right of the green line");
    ExpectPixel(55, 19, none, "above the green line");
    ExpectPixel(55, 40, none, "below the green line");

    EXPECT_TRUE(host::WritePng(
        std::string(QX_RENDER_PICTURE_DIR) + "/immediate_picture_texture.png", texture));
}

TEST_F(ImmediatePicture, DepthTestAndBlendingFollowTheStateCalls) {
    // Two overlapping squares: a far red one drawn first, then a nearer blue
    // one at half alpha. The blue one blends over red; with the depth test on
    // and "less", a far square drawn afterwards stays hidden behind it.
    const auto square = [&](f32 z, const Color& color) {
        // Local points are moved by (-1, 0, 1) into view space.
        const Vector3 corners[4] = {{0, -1, z}, {2, -1, z}, {2, 1, z}, {0, 1, z}};
        const Color colors[4] = {color, color, color, color};
        const u16 indices[6] = {0, 1, 2, 0, 2, 3};
        host_.system.DrawTriangles(2, corners, colors, nullptr, nullptr, indices, 4);
    };
    host::HostRenderer& r = host_.renderer;
    r.EnableDepthTest(true);
    r.SetDepthFunction(2, 1);  // less
    r.EnableBlending(true);
    r.SetBlendFunction(0);
    square(4, {1, 0, 0, 1});
    square(1, {0, 0, 1, 0.5f});
    square(6, {0, 1, 0, 1});  // behind both: fails the depth test

    EXPECT_TRUE(host::WritePng(std::string(QX_RENDER_PICTURE_DIR) + "/immediate_depth_blend.png",
                               r.Framebuffer()));
    // The centre is covered by all three; the blue square (view z 2) is the
    // larger one on screen, so its rim shows blue over nothing.
    ExpectPixel(40, 30, PackRgba(128, 0, 127, 255), "blue at half alpha over red");
    ExpectPixel(40, 17, PackRgba(0, 0, 127, 128), "blue at half alpha over nothing");

    // With the depth test off, the same far square paints over everything.
    r.EnableDepthTest(false);
    r.EnableBlending(false);
    square(6, {0, 1, 0, 1});
    ExpectPixel(40, 30, PackRgba(0, 255, 0, 255), "drawn without the depth test");
}

}  // namespace
