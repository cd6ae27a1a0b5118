#pragma once
// The reference host's glyph canvas: 32-bit pixels that AGG draws the font
// engine's cached glyph images onto.
#include <vector>

#include "render/glyph_canvas.h"

namespace qx::host {

class AggGlyphCanvasBackend final : public render::GlyphCanvasBackend {
public:
    // A canvas of width x height pixels (each at least 1; width at most 65,535,
    // the largest pitch) bound to canvas: its backend, pitch and pixels point
    // here. The canvas must not outlive this backend.
    AggGlyphCanvasBackend(render::GlyphCanvas& canvas, u32 width, u32 height);
    ~AggGlyphCanvasBackend() override;
    AggGlyphCanvasBackend(const AggGlyphCanvasBackend&) = delete;
    AggGlyphCanvasBackend& operator=(const AggGlyphCanvasBackend&) = delete;

    // Refills only the rows that may differ from the last clear colour: those
    // from row 0 down to the lowest row a glyph was drawn into since then.
    // Whoever writes into the pixels directly (the raster font compacting a
    // glyph's rows) stays inside those rows.
    void Clear(f32 r, f32 g, f32 b, f32 a) override;
    void SetFillColor(f32 r, f32 g, f32 b, f32 a) override;
    // Nothing is drawn for a code point above U+FFFF: the engine's glyph
    // cache would answer with the glyph of its low 16 bits.
    void DrawGlyph(render::FontEngine* engine, u32 code_point, f32 x, f32 y) override;

    u32 width() const { return width_; }
    u32 height() const { return height_; }
    const std::vector<u32>& pixels() const { return pixels_; }

private:
    render::GlyphCanvas& canvas_;
    u32 width_;
    u32 height_;
    std::vector<u32> pixels_;
    f32 fill_[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool cleared_ = false;  // every pixel outside the dirty rows holds clear_pixel_
    u32 clear_pixel_ = 0;
    u32 dirty_rows_ = 0;
};

// Packs a colour as the canvas stores it: red in the lowest byte, alpha in
// the highest (each channel clamped to [0, 1] and rounded).
u32 PackCanvasColor(f32 r, f32 g, f32 b, f32 a);

}  // namespace qx::host
