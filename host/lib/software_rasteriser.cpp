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
        case DepthFunction::Never:
            return false;
        case DepthFunction::Less:
            return incoming < stored;
        case DepthFunction::Equal:
            return incoming == stored;
        case DepthFunction::LessEqual:
            return incoming <= stored;
        case DepthFunction::Greater:
            return incoming > stored;
        case DepthFunction::NotEqual:
            return incoming != stored;
        case DepthFunction::GreaterEqual:
            return incoming >= stored;
        case DepthFunction::Always:
            return true;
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
    const f32 inv_w = 1.0f / vertex.w;
    return {vertex.x,
            vertex.y,
            vertex.z,
            inv_w,
            vertex.color.r * inv_w,
            vertex.color.g * inv_w,
            vertex.color.b * inv_w,
            vertex.color.a * inv_w,
            vertex.u * inv_w,
            vertex.v * inv_w};
}

// Weighted sum of two or three projected vertices, back out of 1/w.
template <size_t N>
void Interpolate(const Projected* const (&corners)[N], const f32 (&weights)[N], f32& z,
                 Color& color, f32& u, f32& v) {
    f32 z_sum = 0.0f, inv_w = 0.0f, sum[6] = {};
    for (size_t k = 0; k < N; ++k) {
        const Projected& p = *corners[k];
        const f32 weight = weights[k];
        z_sum += p.z * weight;
        inv_w += p.inv_w * weight;
        const f32 values[6] = {p.r, p.g, p.b, p.a, p.u, p.v};
        for (int i = 0; i < 6; ++i) sum[i] += values[i] * weight;
    }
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

bool FinitePosition(const Projected& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Primitives reaching beyond this band around the framebuffer are clipped to
// it, in double precision, before any coordinate becomes an integer: a corner
// just in front of the camera projects arbitrarily far away (or beyond the
// range of int), and what is in view must be drawn all the same. Inside the
// band, float edge functions and line steps are exact enough, and a primitive
// that lies within it is drawn as it is.
struct Band {
    f64 x0, y0, x1, y1;
    bool Holds(const Projected& p) const {
        return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1;
    }
    // Against rounding in the clipped points of very distant primitives.
    void Clamp(Projected& p) const {
        p.x = static_cast<f32>(std::clamp<f64>(p.x, x0, x1));
        p.y = static_cast<f32>(std::clamp<f64>(p.y, y0, y1));
    }
};

Band GuardBand(u32 width, u32 height) {
    const f64 margin = static_cast<f64>(std::max(width, height)) + 16.0;
    return {-margin, -margin, width + margin, height + margin};
}

// from + (to - from) t for every value; screen-space interpolation is exact
// for all of them, since the attributes are already divided by w.
Projected Lerp(const Projected& from, const Projected& to, f64 t) {
    const auto mix = [t](f32 a, f32 b) {
        return static_cast<f32>(static_cast<f64>(a) + (static_cast<f64>(b) - a) * t);
    };
    return {mix(from.x, to.x), mix(from.y, to.y), mix(from.z, to.z), mix(from.inv_w, to.inv_w),
            mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b), mix(from.a, to.a),
            mix(from.u, to.u), mix(from.v, to.v)};
}

// The point a fraction t of the way from a to b, interpolated from the nearer
// end: a point near an end inside the band keeps its precision whatever the
// distance to the other.
Projected PointAt(const Projected& a, const Projected& b, f64 t) {
    return t <= 0.5 ? Lerp(a, b, t) : Lerp(b, a, 1.0 - t);
}

// Cuts the segment a-b to the band (Liang-Barsky); false when none of it is
// inside.
bool ClipLine(const Band& band, Projected& a, Projected& b) {
    const f64 dx = static_cast<f64>(b.x) - a.x, dy = static_cast<f64>(b.y) - a.y;
    f64 enter = 0.0, leave = 1.0;
    // Keeps the part of the segment where p t <= q.
    const auto keep = [&](f64 p, f64 q) {
        if (p == 0.0) return q >= 0.0;
        const f64 t = q / p;
        if (p < 0.0) {
            if (t > leave) return false;
            enter = std::max(enter, t);
        } else {
            if (t < enter) return false;
            leave = std::min(leave, t);
        }
        return true;
    };
    if (!keep(-dx, a.x - band.x0) || !keep(dx, band.x1 - a.x) || !keep(-dy, a.y - band.y0) ||
        !keep(dy, band.y1 - a.y)) {
        return false;
    }
    const Projected from = a, to = b;
    if (enter > 0.0) a = PointAt(from, to, enter);
    if (leave < 1.0) b = PointAt(from, to, leave);
    band.Clamp(a);
    band.Clamp(b);
    return true;
}

// A convex polygon: a triangle, or what is left of one inside the band (each
// of the band's four sides adds at most one corner).
constexpr int max_polygon = 8;

struct Polygon {
    Projected corners[max_polygon];
    int count = 0;
};

// Sutherland-Hodgman against one side of the band: the part where
// coordinate(p) * sign <= bound * sign.
Polygon ClipPolygon(const Polygon& in, bool along_x, f64 bound, f64 sign) {
    Polygon out;
    const auto coordinate = [along_x](const Projected& p) {
        return static_cast<f64>(along_x ? p.x : p.y);
    };
    const auto inside = [&](const Projected& p) { return coordinate(p) * sign <= bound * sign; };
    // With the cut coordinate exact.
    const auto crossing = [&](const Projected& kept, const Projected& dropped) {
        const f64 t = (bound - coordinate(kept)) / (coordinate(dropped) - coordinate(kept));
        Projected p = PointAt(kept, dropped, t);
        (along_x ? p.x : p.y) = static_cast<f32>(bound);
        return p;
    };
    for (int i = 0; i < in.count; ++i) {
        const Projected& previous = in.corners[(i + in.count - 1) % in.count];
        const Projected& current = in.corners[i];
        const bool previous_inside = inside(previous), current_inside = inside(current);
        if (previous_inside != current_inside) {
            if (out.count == max_polygon) return {};
            out.corners[out.count++] =
                current_inside ? crossing(current, previous) : crossing(previous, current);
        }
        if (current_inside) {
            if (out.count == max_polygon) return {};
            out.corners[out.count++] = current;
        }
    }
    return out;
}

Polygon ClipTriangle(const Band& band, const Polygon& triangle) {
    Polygon clipped = ClipPolygon(triangle, true, band.x0, -1.0);
    clipped = ClipPolygon(clipped, true, band.x1, 1.0);
    clipped = ClipPolygon(clipped, false, band.y0, -1.0);
    clipped = ClipPolygon(clipped, false, band.y1, 1.0);
    for (int i = 0; i < clipped.count; ++i) band.Clamp(clipped.corners[i]);
    return clipped;
}

// Calls shade(x, y, z, color, u, v) for every framebuffer pixel whose centre
// the convex polygon covers (inside, or on a top or left edge), either winding.
template <typename ShadeFunction>
void RasteriseConvex(Projected* corners, int count, u32 width, u32 height,
                     const ShadeFunction& shade) {
    if (width == 0 || height == 0) return;
    // The attributes are interpolated over three of the corners: all of them
    // vary linearly over the polygon, and the largest of its fan triangles
    // gives the most precise weights.
    int fan = 1;
    f32 area = Edge(corners[0], corners[1], corners[2].x, corners[2].y);
    for (int i = 2; i + 1 < count; ++i) {
        const f32 fan_area = Edge(corners[0], corners[i], corners[i + 1].x, corners[i + 1].y);
        if (std::fabs(fan_area) > std::fabs(area)) {
            area = fan_area;
            fan = i;
        }
    }
    if (!(area != 0.0f) || !std::isfinite(area)) return;
    if (area < 0.0f) {
        std::reverse(corners + 1, corners + count);
        fan = count - 1 - fan;
        area = -area;
    }
    const Projected* const weighted[3] = {&corners[0], &corners[fan], &corners[fan + 1]};

    f32 x_low = corners[0].x, x_high = corners[0].x, y_low = corners[0].y, y_high = corners[0].y;
    // Side i runs from corner i to after[i].
    const Projected* after[max_polygon];
    bool owns[max_polygon];
    for (int i = 0; i < count; ++i) {
        x_low = std::min(x_low, corners[i].x);
        x_high = std::max(x_high, corners[i].x);
        y_low = std::min(y_low, corners[i].y);
        y_high = std::max(y_high, corners[i].y);
        after[i] = &corners[i + 1 < count ? i + 1 : 0];
        owns[i] = OwnsBoundary(corners[i], *after[i]);
    }
    // Limited to the framebuffer while still in floating point.
    const f32 last_x = static_cast<f32>(width) - 1.0f, last_y = static_cast<f32>(height) - 1.0f;
    const i32 x_min = static_cast<i32>(std::clamp(std::floor(x_low), 0.0f, last_x));
    const i32 y_min = static_cast<i32>(std::clamp(std::floor(y_low), 0.0f, last_y));
    const i32 x_max = static_cast<i32>(std::clamp(std::ceil(x_high), -1.0f, last_x));
    const i32 y_max = static_cast<i32>(std::clamp(std::ceil(y_high), -1.0f, last_y));

    for (i32 y = y_min; y <= y_max; ++y) {
        const f32 py = static_cast<f32>(y) + 0.5f;
        for (i32 x = x_min; x <= x_max; ++x) {
            const f32 px = static_cast<f32>(x) + 0.5f;
            f32 edges[max_polygon];
            bool covered = true;
            for (int i = 0; i < count && covered; ++i) {
                edges[i] = Edge(corners[i], *after[i], px, py);
                covered = edges[i] > 0.0f || (edges[i] == 0.0f && owns[i]);
            }
            if (!covered) continue;
            // A corner's weight is the edge function of the side across from it;
            // the fan triangle's sides that are sides of the polygon were just
            // computed (all three for a triangle).
            const f32 weights[3] = {
                edges[fan] / area,
                (fan + 2 == count ? edges[fan + 1] : Edge(*weighted[2], *weighted[0], px, py)) /
                    area,
                (fan == 1 ? edges[0] : Edge(*weighted[0], *weighted[1], px, py)) / area};
            f32 z, u, v;
            Color color;
            Interpolate(weighted, weights, z, color, u, v);
            shade(x, y, z, color, u, v);
        }
    }
}

}  // namespace

SoftwareRasteriser::SoftwareRasteriser(u32 width, u32 height)
    : width_(width),
      height_(height),
      pixels_(size_t{width} * height, 0u),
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
        depth_[at] = fragment.z;
    }

    const u32 texel = SampleNearest(state.texture, fragment.u, fragment.v);
    f32 src[4] = {
        fragment.color.r * ToUnit(RedOf(texel)), fragment.color.g * ToUnit(GreenOf(texel)),
        fragment.color.b * ToUnit(BlueOf(texel)), fragment.color.a * ToUnit(AlphaOf(texel))};
    for (f32& c : src) c = std::clamp(c, 0.0f, 1.0f);

    if (state.blending) {
        const u32 old = pixels_[at];
        const f32 dst[4] = {ToUnit(RedOf(old)), ToUnit(GreenOf(old)), ToUnit(BlueOf(old)),
                            ToUnit(AlphaOf(old))};
        const f32 alpha = src[3];
        const f32 keep = state.blend_function == BlendFunction::Additive ? 1.0f : 1.0f - alpha;
        for (int k = 0; k < 3; ++k) src[k] = src[k] * alpha + dst[k] * keep;
        src[3] = alpha + dst[3] * (1.0f - alpha);
    }
    pixels_[at] = PackRgba(ToByte(src[0]), ToByte(src[1]), ToByte(src[2]), ToByte(src[3]));
}

void SoftwareRasteriser::DrawLine(const RasterVertex& a, const RasterVertex& b,
                                  const RasterState& state) {
    Projected pa = Project(a);
    Projected pb = Project(b);
    if (!FinitePosition(pa) || !FinitePosition(pb)) return;
    const Band band = GuardBand(width_, height_);
    if ((!band.Holds(pa) || !band.Holds(pb)) && !ClipLine(band, pa, pb)) return;

    const f32 x0 = std::floor(pa.x), y0 = std::floor(pa.y);
    const f32 dx = std::floor(pb.x) - x0, dy = std::floor(pb.y) - y0;
    const i32 steps = static_cast<i32>(std::max(std::fabs(dx), std::fabs(dy)));
    const Projected* const corners[2] = {&pa, &pb};
    for (i32 i = 0; i <= steps; ++i) {
        const f32 t = steps == 0 ? 0.0f : static_cast<f32>(i) / static_cast<f32>(steps);
        const f32 weights[2] = {1.0f - t, t};
        Fragment fragment{};
        Interpolate(corners, weights, fragment.z, fragment.color, fragment.u, fragment.v);
        Shade(static_cast<i32>(std::floor(x0 + dx * t + 0.5f)),
              static_cast<i32>(std::floor(y0 + dy * t + 0.5f)), fragment, state);
    }
}

void SoftwareRasteriser::DrawTriangle(const RasterVertex& a, const RasterVertex& b,
                                      const RasterVertex& c, const RasterState& state) {
    Polygon polygon;
    polygon.corners[0] = Project(a);
    polygon.corners[1] = Project(b);
    polygon.corners[2] = Project(c);
    polygon.count = 3;
    for (int i = 0; i < 3; ++i)
        if (!FinitePosition(polygon.corners[i])) return;
    const Band band = GuardBand(width_, height_);
    if (!band.Holds(polygon.corners[0]) || !band.Holds(polygon.corners[1]) ||
        !band.Holds(polygon.corners[2])) {
        polygon = ClipTriangle(band, polygon);
        if (polygon.count < 3) return;
    }
    RasteriseConvex(polygon.corners, polygon.count, width_, height_,
                    [&](i32 x, i32 y, f32 z, Color color, f32 u, f32 v) {
                        Shade(x, y, {z, color, u, v}, state);
                    });
}

u32 SampleNearest(const TextureView& texture, f32 u, f32 v) {
    if (!texture.pixels || texture.width == 0 || texture.height == 0)
        return PackRgba(255, 255, 255, 255);
    const auto texel_index = [](f32 t, u32 size) {
        const f32 scaled = std::floor(t * static_cast<f32>(size));
        if (!(scaled >= 0.0f)) return u32{0};
        return scaled >= static_cast<f32>(size) ? size - 1 : static_cast<u32>(scaled);
    };
    return texture.pixels[size_t{texel_index(v, texture.height)} * texture.width +
                          texel_index(u, texture.width)];
}

}  // namespace qx::host
