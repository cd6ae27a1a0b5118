/*
 * Draws cached glyph images into a pixel array that a GlyphCanvas borrows. The constructor lends
 * the array and the destructor takes it back; in between, Clear, SetFillColor and DrawGlyph work
 * on it. DrawGlyph records how far down it may have painted, and Clear uses that to refill as few
 * rows as it can.
 */
#include "host/lib/host_glyph_canvas.h"

#include <agg_pixfmt_rgba.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>

#include <algorithm>
#include <cmath>

#include "render/font_engine.h"

namespace qx::host {

namespace {

u32 Channel(f32 value) {
    // Written as a negated test so that NaN also gives 0 and never reaches lround.
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return 255;
    return static_cast<u32>(std::lround(value * 255.0f));
}

}  // namespace

// Opaque red packs to 0xFF0000FF.
u32 PackCanvasColor(f32 r, f32 g, f32 b, f32 a) {
    return Channel(r) | Channel(g) << 8 | Channel(b) << 16 | Channel(a) << 24;
}

// The width is capped because the pitch is stored in 16 bits. The array is sized once from the
// clamped values and not resized, so the pointer lent to the canvas stays valid.
AggGlyphCanvasBackend::AggGlyphCanvasBackend(render::GlyphCanvas& canvas, u32 width, u32 height)
    : canvas_(canvas),
      width_(std::clamp<u32>(width, 1, 0xFFFF)),
      height_(std::max<u32>(height, 1)),
      pixels_(std::size_t{width_} * height_, 0) {
    canvas_.backend = this;
    canvas_.pitch = static_cast<u16>(width_);
    canvas_.pixels.count = static_cast<u32>(pixels_.size());
    canvas_.pixels.data = pixels_.data();
}

AggGlyphCanvasBackend::~AggGlyphCanvasBackend() {
    // Another backend may have been bound to the canvas since; its binding is left alone.
    if (canvas_.backend == this) {
        canvas_.backend = nullptr;
        canvas_.pitch = 0;
        canvas_.pixels = {};
    }
}

void AggGlyphCanvasBackend::Clear(f32 r, f32 g, f32 b, f32 a) {
    const u32 pixel = PackCanvasColor(r, g, b, a);
    // The raster font clears the whole canvas before each small glyph.
    const u32 rows = cleared_ && pixel == clear_pixel_ ? dirty_rows_ : height_;
    // The first clear and a change of colour refill the whole canvas.
    std::fill_n(pixels_.begin(), std::size_t{rows} * width_, pixel);
    cleared_ = true;
    clear_pixel_ = pixel;
    dirty_rows_ = 0;
}

void AggGlyphCanvasBackend::SetFillColor(f32 r, f32 g, f32 b, f32 a) {
    fill_[0] = r;
    fill_[1] = g;
    fill_[2] = b;
    fill_[3] = a;
}

void AggGlyphCanvasBackend::DrawGlyph(render::FontEngine* engine, u32 code_point, f32 x, f32 y) {
    if (code_point > render::FontEngine::max_cached_code_point) return;
    const agg::glyph_cache* glyph = engine->cache.glyph(code_point);
    if (!glyph || glyph->data_type != agg::glyph_data_gray8) return;
    // A glyph without pixels (a space) has the box {INT_MAX, .., -INT_MAX}, which
    // AGG's scanline adaptor would offset by the position with an overflow.
    if (glyph->bounds.x1 > glyph->bounds.x2) return;
    engine->cache.init_embedded_adaptors(glyph, x, y);
    // The glyph's rows, with a row to spare for the rounding of y.
    const double bottom = std::floor(double(y)) + double(glyph->bounds.y2) + 2.0;
    // With y at 10.3 and a lower bound of 2, bottom is 14, so rows 0 to 13 count as dirty. A
    // position that is not finite marks the whole canvas.
    if (!std::isfinite(bottom)) {
        dirty_rows_ = height_;
    } else if (bottom > 0.0) {
        // Limiting to the height before the cast keeps the value within u32.
        dirty_rows_ = std::max(dirty_rows_, u32(std::min(bottom, double(height_))));
    }

    using PixelFormat = agg::pixfmt_rgba32;
    using Base = agg::renderer_base<PixelFormat>;
    agg::rendering_buffer buffer(reinterpret_cast<agg::int8u*>(pixels_.data()), width_, height_,
                                 static_cast<int>(width_ * sizeof(u32)));
    PixelFormat format(buffer);
    Base base(format);
    agg::renderer_scanline_aa_solid<Base> solid(base);
    solid.color(agg::rgba(fill_[0], fill_[1], fill_[2], fill_[3]));
    agg::render_scanlines(engine->cache.gray8_adaptor(), engine->cache.gray8_scanline(), solid);
}

}  // namespace qx::host
