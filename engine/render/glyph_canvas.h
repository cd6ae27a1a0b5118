#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// The host's glyph canvas inside each raster font: 32-bit pixels and a
// drawing backend that renders glyphs of the font engine onto them.
#include "foundation/types.h"

namespace qx::render {

class FontEngine;

// The host's backend: its operations take the first slots, in this order.
class GlyphCanvasBackend {
public:
    virtual void Clear(f32 r, f32 g, f32 b, f32 a) = 0;
    virtual void SetFillColor(f32 r, f32 g, f32 b, f32 a) = 0;
    // Draws the glyph of the engine's current font and size with its origin at (x, y).
    virtual void DrawGlyph(FontEngine* engine, u32 code_point, f32 x, f32 y) = 0;
    virtual ~GlyphCanvasBackend() = default;
};

struct GlyphCanvas {
    struct Pixels {
        u32 count = 0;
        u32* data = nullptr;
    };

    void Clear(f32 r, f32 g, f32 b, f32 a) { backend->Clear(r, g, b, a); }
    void SetFillColor(f32 r, f32 g, f32 b, f32 a) { backend->SetFillColor(r, g, b, a); }
    void DrawGlyph(FontEngine* engine, u32 code_point, f32 x, f32 y) {
        backend->DrawGlyph(engine, code_point, x, y);
    }

    GlyphCanvasBackend* backend = nullptr;
    u16 pitch = 0;  // pixels from one row to the next
    Pixels pixels;
};

}  // namespace qx::render
