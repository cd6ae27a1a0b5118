#include "render/font_engine.h"

#include <cmath>

#include "foundation/filesystem.h"

namespace qx::render {

namespace {

// Box value of a glyph without covered pixels.
constexpr i32 empty_box = 0x7FFFFFFF;

// AGG turns a size into 26.6 fixed point with an int conversion: a size that
// is not finite, or not above 0, would become a glyph size of thousands of
// pixels in FreeType.
bool IsUsableSize(f32 pixels) { return std::isfinite(pixels) && pixels > 0.0f; }

}  // namespace

bool FontEngine::LoadFont(const char* path, bool hinting) {
    // An empty path would make AGG open a file of that name from the machine's
    // disk, outside the host file system.
    if (!path || !*path) return false;

    FontFile* file = nullptr;
    for (u32 i = 0; i < font_count; ++i) {
        if (fonts[i].path == path) {
            file = &fonts[i];
            break;
        }
    }
    if (!file) {
        if (font_count == max_fonts) return false;
        file = &fonts[font_count];
        file->path = string(path);
        // A failed load may have left bytes behind; the entry holds exactly
        // the new file.
        file->bytes.internal_free();
        // AGG reads a face from the machine's disk when given no bytes, so an
        // empty file fails like a missing one.
        if (!LoadWholeFile(g_filesystem, path, file->bytes) || file->bytes.count == 0) {
            file->bytes.internal_free();
            return false;
        }
        ++font_count;
    }

    if (!engine.load_font(path, 0, agg::glyph_ren_agg_gray8, file->bytes.data,
                          static_cast<long>(file->bytes.count))) {
        return false;
    }
    engine.hinting(hinting);
    engine.flip_y(true);
    if (IsUsableSize(size)) {
        engine.width(static_cast<double>(size));
        engine.height(static_cast<double>(size));
    }
    return true;
}

void FontEngine::SetSize(f32 pixels) {
    // Written so that a NaN on either side counts as no change.
    const bool changed = size < pixels || size > pixels;
    size = pixels;
    if (changed && IsUsableSize(pixels)) {
        engine.width(static_cast<double>(pixels));
        engine.height(static_cast<double>(pixels));
    }
}

FontEngine::GlyphMetrics FontEngine::GetGlyphMetrics(u32 code_point) {
    GlyphMetrics metrics;
    if (code_point > max_cached_code_point) return metrics;
    const agg::glyph_cache* glyph = cache.glyph(code_point);
    if (!glyph) return metrics;
    if (glyph->bounds.x1 != empty_box) {
        metrics.x1 = glyph->bounds.x1;
        metrics.y1 = glyph->bounds.y1;
        metrics.x2 = glyph->bounds.x2;
        metrics.y2 = glyph->bounds.y2;
    }
    metrics.advance_x = static_cast<f32>(glyph->advance_x);
    metrics.advance_y = static_cast<f32>(glyph->advance_y);
    return metrics;
}

bool FontEngine::GetKerning(u32 first, u32 second, f32* dx, f32* dy) {
    *dx = 0.0f;
    *dy = 0.0f;
    if (first == 0) return false;
    if (first > max_cached_code_point || second > max_cached_code_point) return false;
    // Both glyphs are asked for before either answer counts; the first's
    // index is read before the cache is asked again.
    const agg::glyph_cache* g1 = cache.glyph(first);
    const unsigned first_index = g1 ? g1->glyph_index : 0;
    const agg::glyph_cache* g2 = cache.glyph(second);
    if (!g1 || !g2) return false;
    double x = 0.0;
    double y = 0.0;
    engine.add_kerning(first_index, g2->glyph_index, &x, &y);
    *dx = static_cast<f32>(x);
    *dy = static_cast<f32>(y);
    return true;
}

}  // namespace qx::render
