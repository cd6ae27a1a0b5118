#pragma once
// A small software rasteriser: one-pixel lines and filled triangles into an
// RGBA framebuffer with a depth buffer, optional nearest-texel texturing,
// alpha blending and a scissor rectangle. The host renderer draws every
// indexed draw through it; anything else that has screen-space triangles
// (a debug user interface, for instance) can draw through it as well.
//
// Pixels are 32-bit values with red in the low byte: R | G << 8 | B << 16 |
// A << 24, so the bytes lie R, G, B, A in memory. Textures use the same format.
#include <bit>
#include <vector>

#include "foundation/math/vector.h"
#include "foundation/types.h"

namespace qx::host {

static_assert(std::endian::native == std::endian::little, "pixels are stored as R, G, B, A bytes");

constexpr u32 PackRgba(u8 r, u8 g, u8 b, u8 a) {
    return u32{r} | (u32{g} << 8) | (u32{b} << 16) | (u32{a} << 24);
}
constexpr u8 RedOf(u32 pixel) { return static_cast<u8>(pixel); }
constexpr u8 GreenOf(u32 pixel) { return static_cast<u8>(pixel >> 8); }
constexpr u8 BlueOf(u32 pixel) { return static_cast<u8>(pixel >> 16); }
constexpr u8 AlphaOf(u32 pixel) { return static_cast<u8>(pixel >> 24); }

// A vertex in framebuffer space: x to the right and y downwards in pixels
// (pixel (i, j) covers [i, i + 1) x [j, j + 1)), z the depth in [0, 1]
// (fragments outside are dropped), w the clip-space w that perspective-
// correct interpolation divides by (1 for flat 2-D drawing).
struct RasterVertex {
    f32 x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    f32 u = 0.0f, v = 0.0f;  // 0 to 1 across the texture; v = 0 is its first row
};

// A texture the rasteriser samples; it does not own the pixels.
struct TextureView {
    const u32* pixels = nullptr;  // null: untextured
    u32 width = 0, height = 0;
};

// Half-open pixel rectangle [x0, x1) x [y0, y1).
struct ScissorRect {
    i32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

enum class DepthFunction : u8 {
    Never,
    Less,
    Equal,
    LessEqual,
    Greater,
    NotEqual,
    GreaterEqual,
    Always
};

enum class BlendFunction : u8 {
    Alpha,     // src * a + dst * (1 - a)
    Additive,  // src * a + dst
};

struct RasterState {
    // With the test on, a fragment is drawn when its depth passes against the
    // depth buffer, and then also written there; with it off, every fragment
    // is drawn and the depth buffer is left alone.
    bool depth_test = false;
    DepthFunction depth_function = DepthFunction::Less;
    bool blending = false;
    BlendFunction blend_function = BlendFunction::Alpha;
    // Fragment colour = vertex colour x texel (nearest) when textured.
    TextureView texture;
    bool scissor_test = false;
    ScissorRect scissor;
};

class SoftwareRasteriser {
public:
    // A width x height framebuffer of transparent black, depth 1 everywhere.
    SoftwareRasteriser(u32 width, u32 height);

    void Clear(u32 pixel, f32 depth = 1.0f);

    // From pixel centre to pixel centre, one pixel per step along the longer
    // axis, both ends included. Lines and triangles may reach arbitrarily far
    // beyond the framebuffer: what lies on it is drawn. A corner that is not a
    // finite number draws nothing.
    void DrawLine(const RasterVertex& a, const RasterVertex& b, const RasterState& state);
    // Both windings; a pixel is covered when its centre lies inside, or on a
    // top or left edge.
    void DrawTriangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                      const RasterState& state);

    u32 width() const { return width_; }
    u32 height() const { return height_; }
    // (x, y) must lie inside the framebuffer.
    u32 Pixel(u32 x, u32 y) const { return pixels_[y * width_ + x]; }
    f32 Depth(u32 x, u32 y) const { return depth_[y * width_ + x]; }
    const std::vector<u32>& pixels() const { return pixels_; }

private:
    struct Fragment {
        f32 z;
        Color color;
        f32 u, v;
    };
    void Shade(i32 x, i32 y, const Fragment& fragment, const RasterState& state);

    u32 width_;
    u32 height_;
    std::vector<u32> pixels_;
    std::vector<f32> depth_;
};

// Nearest texel of a texture at (u, v), clamped to its edges; opaque white
// for an untextured view.
u32 SampleNearest(const TextureView& texture, f32 u, f32 v);

}  // namespace qx::host
