#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// A host font of glyph images rendered on demand, once per code point, into
// square page textures, and the text drawing that lays them out as quads.
#include <functional>
#include <map>
#include <utility>

#include "cstl/std_heap_allocator"
#include "cstl/vector"
#include "foundation/math/vector.h"
#include "foundation/shared_object.h"
#include "foundation/string.h"
#include "render/glyph_canvas.h"
#include "render/rect_packer.h"
#include "render/texture.h"

namespace qx::render {

class FontEngine;
class RenderSystem;

class RasterFont : public shared_object {
public:
    struct Page {
        shared_ptr<Texture> texture;
        RectPacker<int> packer;
    };

    struct Glyph {
        i32 page = -1;  // -1 while the glyph has no place in a page
        // Pixel box relative to the pen, y down; x2/y2 one past the last
        // covered column/row, plus the padding.
        i32 x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        f32 advance_x = 0.0f, advance_y = 0.0f;
        f32 u_min = 0.0f, v_min = 0.0f, u_max = 0.0f, v_max = 0.0f;
    };

    // Ordered by code point, and by (first, second); nodes on the engine heap.
    using GlyphMap =
        std::map<u32, Glyph, std::less<u32>, StdHeapAllocator<std::pair<const u32, Glyph>>>;
    using KerningPair = std::pair<u32, u32>;
    using KerningMap = std::map<KerningPair, f32, std::less<KerningPair>,
                                StdHeapAllocator<std::pair<const KerningPair, f32>>>;

    // False only when the font file cannot be loaded.
    bool EnsureGlyphs(RenderSystem* render_system, const char* text);
    // The same for a text already decoded to code points.
    bool EnsureGlyphs(RenderSystem* render_system, const vector<unsigned int>& code_points);
    void SortGlyphsTallestFirst(FontEngine* engine, vector<unsigned int>& code_points);
    void PrepareGlyphs(RenderSystem* render_system, vector<unsigned int>& code_points);

    // Lays the text out from *pen (moved along) and adds its glyph quads to
    // the render system's quad batcher; false when the font cannot be loaded.
    bool DrawText(RenderSystem* render_system, const char* text, Vector3* pen, const Color* color,
                  f32 scale, bool snap, bool camera_facing);
    // The pair's kerning in pixels, cached.
    f32 GetKerning(FontEngine* engine, u32 first, u32 second);

    string name;      // path of the font file
    f32 size = 0.0f;  // pixel size and line height
    u8 hinting = 0;
    u32 padding = 0;    // texels around each glyph in its page
    u32 page_size = 0;  // side of the square pages, in texels
    GlyphCanvas canvas;
    vector<Page> pages;
    GlyphMap glyphs;
    KerningMap kerning;
};

static_assert(sizeof(RasterFont::Glyph) == 44);
// The heap allocator is stateless: the maps keep the layout of plain maps.
static_assert(sizeof(RasterFont::GlyphMap) == sizeof(std::map<u32, RasterFont::Glyph>));
static_assert(sizeof(RasterFont::KerningMap) == sizeof(std::map<std::pair<u32, u32>, f32>));

}  // namespace qx::render
