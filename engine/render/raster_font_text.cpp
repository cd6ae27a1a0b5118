// Text layout: one textured quad per glyph along the text's right and up axes,
// collected by page texture in the render system's quad batcher.
#include "foundation/math/matrix.h"
#include "foundation/math/scalar.h"
#include "foundation/utf8.h"
#include "render/font_engine.h"
#include "render/raster_font.h"
#include "render/render_system.h"

namespace qx::render {

namespace {

constexpr unsigned int line_feed = 10;

Vector3 Plus(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 Minus(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 Scaled(const Vector3& v, f32 s) { return {v.x * s, v.y * s, v.z * s}; }

// An axis of length 0 (or NaN) is kept as it is.
Vector3 Normalized(const Vector3& v) {
    const f32 length = Sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(length > 0.0f)) return v;
    return {v.x / length, v.y / length, v.z / length};
}

}  // namespace

bool RasterFont::DrawText(RenderSystem* render_system, const char* text, Vector3* pen,
                          const Color* color, f32 scale, bool snap, bool camera_facing) {
    vector<unsigned int> code_points;
    utf8_to_codepoints(text, code_points);
    if (!EnsureGlyphs(render_system, code_points)) return false;

    Vector3 right(1.0f, 0.0f, 0.0f);
    Vector3 up(0.0f, 1.0f, 0.0f);
    if (camera_facing) {
        const Matrix3 rotation = render_system->renderer->camera_matrix.GetRotationMatrix();
        right = Normalized(rotation.GetX());
        up = Normalized(rotation.GetY());
    }
    const Color colors[4] = {*color, *color, *color, *color};
    FontEngine* engine = &render_system->font_engine;

    Vector3 line = *pen;
    for (u32 i = 0; i < code_points.size(); ++i) {
        const unsigned int code_point = code_points[i];
        if (code_point == line_feed) {
            const Vector3 down(up.x * size * scale, up.y * size * scale, up.z * size * scale);
            line = Minus(line, down);
            *pen = line;
            continue;
        }
        const auto found = glyphs.find(code_point);
        if (found == glyphs.end()) continue;
        const Glyph& glyph = found->second;

        // With the previous code point of the text, whatever it was. Along the
        // right axis, so that camera-facing text closes up on screen too.
        if (i > 0) {
            const f32 kerning = GetKerning(engine, code_points[i - 1], code_point);
            *pen = Plus(*pen, Scaled(right, kerning * scale));
        }

        // The lower left corner: y grows downwards in the glyph's box.
        Vector3 origin = Minus(Plus(*pen, Scaled(right, static_cast<f32>(glyph.x1) * scale)),
                               Scaled(up, static_cast<f32>(glyph.y2) * scale));
        if (snap) {
            origin.x = Floor(origin.x);
            origin.y = Floor(origin.y);
        }
        const f32 width = static_cast<f32>(glyph.x2 - glyph.x1) * scale;
        const f32 height = static_cast<f32>(glyph.y2 - glyph.y1) * scale;
        const Vector3 across = Plus(origin, Scaled(right, width));
        const Vector3 corners[4] = {origin, Plus(origin, Scaled(up, height)),
                                    Plus(across, Scaled(up, height)), across};
        const tVector2<float> uvs[4] = {{glyph.u_min, glyph.v_max},
                                        {glyph.u_min, glyph.v_min},
                                        {glyph.u_max, glyph.v_min},
                                        {glyph.u_max, glyph.v_max}};
        if (glyph.page >= 0 && static_cast<u32>(glyph.page) < pages.size()) {
            render_system->quad_batcher.AddQuad(corners, uvs, colors,
                                                pages[static_cast<u32>(glyph.page)].texture.get());
        }

        *pen = Plus(*pen, Scaled(right, glyph.advance_x * scale));
    }
    return true;
}

f32 RasterFont::GetKerning(FontEngine* engine, u32 first, u32 second) {
    const KerningPair pair(first, second);
    const auto found = kerning.find(pair);
    if (found != kerning.end()) return found->second;
    // A pair without an answer is kept as 0.
    f32 dx = 0.0f;
    f32 dy = 0.0f;
    engine->GetKerning(first, second, &dx, &dy);
    // Without room in the cache the answer still holds; it is asked again
    // next time.
    emplace_or_null(kerning, pair, dx);
    return dx;
}

}  // namespace qx::render
