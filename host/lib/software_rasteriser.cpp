/*
 * Breaks lines and triangles into fragments that all end in Shade, which applies the bounds,
 * scissor, depth and blending rules before it writes a pixel. Both paths divide the vertex
 * attributes by w in Project, and Interpolate weighs them and multiplies w back in. The pixel and
 * depth arrays are stored row by row under one shared index, and each draw works on what earlier
 * draws left there.
 */
#include "host/lib/software_rasteriser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qx::host {
namespace {

f32 ToUnit(u8 channel) { return static_cast<f32>(channel) / 255.0f; }

u8 ToByte(f32 c) {
    // The negated comparison sends NaN to 0 along with the negatives. Adding 0.5 rounds to
    // nearest, so 0.5 becomes 128.
    const f32 clamped = !(c >= 0.0f) ? 0.0f : (c > 1.0f ? 1.0f : c);
    return static_cast<u8>(clamped * 255.0f + 0.5f);
}

bool DepthPasses(DepthFunction function, f32 incoming, f32 stored) {
    switch (function) {
        case DepthFunction::Never: return false;
        case DepthFunction::Less: return incoming < stored;
        case DepthFunction::Equal: return incoming == stored;
        case DepthFunction::LessEqual: return incoming <= stored;
        case DepthFunction::Greater: return incoming > stored;
        case DepthFunction::NotEqual: return incoming != stored;
        case DepthFunction::GreaterEqual: return incoming >= stored;
        case DepthFunction::Always: return true;
    }
    return true;
}

// Attributes divided by w, so that screen-space weights interpolate them in
// perspective; z is affine in screen space and is kept as it is.
struct Projected {
    f32 x, y, z, inv_w;
    f32 r, g, b, a, u, v;
};

Projected Project(const RasterVertex& vertex) {
    // Needs a nonzero w.
    const f32 inv_w = 1.0f / vertex.w;
    return {vertex.x, vertex.y, vertex.z, inv_w,
            vertex.color.r * inv_w, vertex.color.g * inv_w, vertex.color.b * inv_w,
            vertex.color.a * inv_w, vertex.u * inv_w, vertex.v * inv_w};
}

// Weighted sum of two or three projected vertices, back out of 1/w.
template <size_t N>
void Interpolate(const Projected* const (&corners)[N], const f32 (&weights)[N], f32& z, Color& color,
                 f32& u, f32& v) {
    f32 z_sum = 0.0f, inv_w = 0.0f, sum[6] = {};
    for (size_t k = 0; k < N; ++k) {
        const Projected& p = *corners[k];
        const f32 weight = weights[k];
        z_sum += p.z * weight;
        inv_w += p.inv_w * weight;
        const f32 values[6] = {p.r, p.g, p.b, p.a, p.u, p.v};
        for (int i = 0; i < 6; ++i) sum[i] += values[i] * weight;
    }
    // Midway between u = 0 at w = 1 and u = 1 at w = 3, the sums are 1/6 for u and 2/3 for inv_w,
    // so u comes out as 0.25 rather than 0.5.
    const f32 w = 1.0f / inv_w;
    z = z_sum;
    color = {sum[0] * w, sum[1] * w, sum[2] * w, sum[3] * w};
    u = sum[4] * w;
    v = sum[5] * w;
}

// Twice the signed area of the triangle a, b, p: zero on the line through a and b, with the sign
// telling the side. For (0, 0), (4, 0) and (0, 4) it is 16, so positive means clockwise on screen.
f32 Edge(const Projected& a, const Projected& b, f32 px, f32 py) {
    return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// Top and left edges own the pixels whose centres lie exactly on them (for
// the winding where Edge(a, b, c) > 0 with y downwards).
bool OwnsBoundary(const Projected& from, const Projected& to) {
    // Neighbouring triangles walk a shared edge in opposite directions, so just one of them owns
    // it and a blended seam is not drawn twice.
    const f32 dx = to.x - from.x;
    const f32 dy = to.y - from.y;
    return dy < 0.0f || (dy == 0.0f && dx > 0.0f);
}

}  // namespace

SoftwareRasteriser::SoftwareRasteriser(u32 width, u32 height)
    : width_(width), height_(height), pixels_(size_t{width} * height, 0u),
      depth_(size_t{width} * height, 1.0f) {}

void SoftwareRasteriser::Clear(u32 pixel, f32 depth) {
    std::fill(pixels_.begin(), pixels_.end(), pixel);
    std::fill(depth_.begin(), depth_.end(), depth);
}

void SoftwareRasteriser::Shade(i32 x, i32 y, const Fragment& fragment, const RasterState& state) {
    if (x < 0 || y < 0 || x >= static_cast<i32>(width_) || y >= static_cast<i32>(height_)) return;
    if (state.scissor_test && (x < state.scissor.x0 || x >= state.scissor.x1 ||
                               y < state.scissor.y0 || y >= state.scissor.y1)) {
        return;
    }
    // What lies in front of the near plane or behind the far plane is clipped.
    if (!(fragment.z >= 0.0f && fragment.z <= 1.0f)) return;

    const size_t at = size_t(y) * width_ + size_t(x);
    if (state.depth_test) {
        if (!DepthPasses(state.depth_function, fragment.z, depth_[at])) return;
        // Depth is stored whatever the fragment's alpha, so even a fully transparent fragment can
        // hide later ones.
        depth_[at] = fragment.z;
    }

    const u32 texel = SampleNearest(state.texture, fragment.u, fragment.v);
    f32 src[4] = {fragment.color.r * ToUnit(RedOf(texel)), fragment.color.g * ToUnit(GreenOf(texel)),
                  fragment.color.b * ToUnit(BlueOf(texel)), fragment.color.a * ToUnit(AlphaOf(texel))};
    for (f32& c : src) c = std::clamp(c, 0.0f, 1.0f);

    if (state.blending) {
        const u32 old = pixels_[at];
        const f32 dst[4] = {ToUnit(RedOf(old)), ToUnit(GreenOf(old)), ToUnit(BlueOf(old)),
                            ToUnit(AlphaOf(old))};
        const f32 alpha = src[3];
        // With source 1.0, alpha 0.25 and old value 0.5, Alpha gives 0.625 and Additive gives
        // 0.75.
        const f32 keep = state.blend_function == BlendFunction::Additive ? 1.0f : 1.0f - alpha;
        for (int k = 0; k < 3; ++k) src[k] = src[k] * alpha + dst[k] * keep;
        // Alpha accumulates as coverage in both modes: 0.5 over 0.5 gives 0.75.
        src[3] = alpha + dst[3] * (1.0f - alpha);
    }
    pixels_[at] = PackRgba(ToByte(src[0]), ToByte(src[1]), ToByte(src[2]), ToByte(src[3]));
}

void SoftwareRasteriser::DrawLine(const RasterVertex& a, const RasterVertex& b,
                                  const RasterState& state) {
    const Projected pa = Project(a);
    const Projected pb = Project(b);
    const f32 x0 = std::floor(a.x), y0 = std::floor(a.y);
    const f32 dx = std::floor(b.x) - x0, dy = std::floor(b.y) - y0;
    // Far outside the framebuffer a line is not worth stepping through.
    const f32 limit = 4.0f * static_cast<f32>(std::max(width_, height_)) + 16.0f;
    // Written as a negated test so that NaN is rejected too. It must come before the cast below,
    // and it also bounds the number of steps.
    if (!(std::fabs(x0) < limit && std::fabs(y0) < limit && std::fabs(dx) < 2 * limit &&
          std::fabs(dy) < 2 * limit)) {
        return;
    }
    const i32 steps = static_cast<i32>(std::max(std::fabs(dx), std::fabs(dy)));
    const Projected* const corners[2] = {&pa, &pb};
    for (i32 i = 0; i <= steps; ++i) {
        // When both ends share a pixel there are no steps; t = 0 avoids 0 / 0 and draws that pixel
        // once, with the attributes of a.
        const f32 t = steps == 0 ? 0.0f : static_cast<f32>(i) / static_cast<f32>(steps);
        const f32 weights[2] = {1.0f - t, t};
        Fragment fragment{};
        Interpolate(corners, weights, fragment.z, fragment.color, fragment.u, fragment.v);
        // Rounds to the nearest pixel: from (0, 0) to (4, 2), step 1 reaches y = 0.5 and lands on
        // row 1.
        Shade(static_cast<i32>(std::floor(x0 + dx * t + 0.5f)),
              static_cast<i32>(std::floor(y0 + dy * t + 0.5f)), fragment, state);
    }
}

void SoftwareRasteriser::DrawTriangle(const RasterVertex& a, const RasterVertex& b,
                                      const RasterVertex& c, const RasterState& state) {
    Projected p0 = Project(a);
    Projected p1 = Project(b);
    Projected p2 = Project(c);
    f32 area = Edge(p0, p1, p2.x, p2.y);
    // A zero area has no interior and would be the divisor of the weights; isfinite turns away NaN
    // and infinity before the casts to integers.
    if (!(area != 0.0f) || !std::isfinite(area)) return;
    // Swapping two corners flips the sign, so for either winding the inside is where no edge value
    // is negative.
    if (area < 0.0f) {
        std::swap(p1, p2);
        area = -area;
    }

    i32 x_min = static_cast<i32>(std::floor(std::min({p0.x, p1.x, p2.x})));
    i32 y_min = static_cast<i32>(std::floor(std::min({p0.y, p1.y, p2.y})));
    i32 x_max = static_cast<i32>(std::ceil(std::max({p0.x, p1.x, p2.x})));
    i32 y_max = static_cast<i32>(std::ceil(std::max({p0.y, p1.y, p2.y})));
    // A triangle wholly outside ends up with a minimum above its maximum, and the loops do not
    // run.
    x_min = std::max(x_min, 0);
    y_min = std::max(y_min, 0);
    x_max = std::min(x_max, static_cast<i32>(width_) - 1);
    y_max = std::min(y_max, static_cast<i32>(height_) - 1);

    // Each flag belongs to the edge opposite the corner of the same number, matching w0, w1 and w2
    // below.
    const bool own0 = OwnsBoundary(p1, p2), own1 = OwnsBoundary(p2, p0), own2 = OwnsBoundary(p0, p1);
    const Projected* const corners[3] = {&p0, &p1, &p2};
    for (i32 y = y_min; y <= y_max; ++y) {
        const f32 py = static_cast<f32>(y) + 0.5f;
        for (i32 x = x_min; x <= x_max; ++x) {
            const f32 px = static_cast<f32>(x) + 0.5f;
            const f32 w0 = Edge(p1, p2, px, py);
            const f32 w1 = Edge(p2, p0, px, py);
            const f32 w2 = Edge(p0, p1, px, py);
            if (w0 < 0.0f || w1 < 0.0f || w2 < 0.0f) continue;
            if ((w0 == 0.0f && !own0) || (w1 == 0.0f && !own1) || (w2 == 0.0f && !own2)) continue;
            // The edge values add up to the area, so the weights add up to 1. For corners (0, 0),
            // (4, 0) and (0, 4), the centre (0.5, 0.5) gives 12, 2 and 2 of 16.
            const f32 weights[3] = {w0 / area, w1 / area, w2 / area};
            Fragment fragment{};
            Interpolate(corners, weights, fragment.z, fragment.color, fragment.u, fragment.v);
            Shade(x, y, fragment, state);
        }
    }
}

u32 SampleNearest(const TextureView& texture, f32 u, f32 v) {
    if (!texture.pixels || texture.width == 0 || texture.height == 0) return PackRgba(255, 255, 255, 255);
    const auto texel_index = [](f32 t, u32 size) {
        const f32 scaled = std::floor(t * static_cast<f32>(size));
        // Range checks come before the cast, and NaN goes to texel 0. Across 4 texels, 0.3 picks
        // texel 1, 1.0 picks 3 and -0.2 picks 0.
        if (!(scaled >= 0.0f)) return u32{0};
        return scaled >= static_cast<f32>(size) ? size - 1 : static_cast<u32>(scaled);
    };
    return texture.pixels[size_t{texel_index(v, texture.height)} * texture.width +
                          texel_index(u, texture.width)];
}

}  // namespace qx::host
