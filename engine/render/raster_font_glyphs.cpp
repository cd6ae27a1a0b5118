// Glyph preparation: the code points a text needs are rendered once each on
// the font's canvas and copied into square page textures.
#include <cstring>

#include "cstl/array"
#include "cstl/array_sort"
#include "foundation/log.h"
#include "foundation/utf8.h"
#include "render/font_engine.h"
#include "render/raster_font.h"
#include "render/render_system.h"

namespace qx::render {

namespace {

constexpr unsigned int line_feed = 10;
constexpr u32 initial_code_points = 128;
constexpr u32 page_clear_pixel = 0x00FFFFFF;  // white, zero alpha: the canvas's clear colour

// Whether the canvas can hold a w x h glyph at its top left corner, so that
// drawing it and compacting its rows stay inside the pixel block.
bool CanvasHolds(const GlyphCanvas& canvas, u64 w, u64 h) {
    if (!canvas.backend || !canvas.pixels.data || canvas.pixels.count == 0) return false;
    if (w > canvas.pitch) return false;
    if (h == 0) return true;
    return (h - 1) * canvas.pitch + w <= canvas.pixels.count;
}

// The whole page's pixels as one upload: P x P x 4 bytes must be countable.
bool PageBytesFit(u64 page_size) { return page_size * page_size * 4 <= 0xFFFFFFFFull; }

}  // namespace

bool RasterFont::EnsureGlyphs(RenderSystem* render_system, const char* text) {
    vector<unsigned int> code_points;
    code_points.reserve(initial_code_points);
    utf8_to_codepoints(text, code_points);
    return EnsureGlyphs(render_system, code_points);
}

bool RasterFont::EnsureGlyphs(RenderSystem* render_system,
                              const vector<unsigned int>& code_points) {
    FontEngine& engine = render_system->font_engine;
    if (!engine.LoadFont(name.text(), hinting != 0)) return false;
    engine.SetSize(size);

    // Repeats and line feeds stay in the list: preparation skips them.
    vector<unsigned int> missing;
    missing.reserve(initial_code_points);
    for (unsigned int code_point : code_points) {
        if (glyphs.find(code_point) == glyphs.end()) missing.push_back(code_point);
    }
    if (missing.empty()) return true;

    SortGlyphsTallestFirst(&engine, missing);
    PrepareGlyphs(render_system, missing);
    return true;
}

void RasterFont::SortGlyphsTallestFirst(FontEngine* engine, vector<unsigned int>& code_points) {
    using Sort = ArraySort<unsigned int, unsigned int>;
    const u32 n = code_points.size();
    if (n == 0) return;
    array<Sort::entry> entries(n);
    array<Sort::entry> scratch(n);
    // Without the arrays (reported by their allocation) the list keeps its
    // text order.
    if (!entries.data || !scratch.data) return;

    for (u32 i = 0; i < n; ++i) {
        const FontEngine::GlyphMetrics metrics = engine->GetGlyphMetrics(code_points[i]);
        entries[i].key = static_cast<unsigned int>(metrics.y2 - metrics.y1);
        entries[i].value = code_points[i];
    }
    const array<Sort::entry>* sorted = Sort::sort(n, &entries, &scratch);
    // Ascending and stable, read backwards: tallest first, equal heights in
    // reverse list order.
    for (u32 i = 0; i < n; ++i) code_points[i] = sorted->data[n - 1 - i].value;
}

void RasterFont::PrepareGlyphs(RenderSystem* render_system, vector<unsigned int>& code_points) {
    string message("Preparing %1 glyphs for raster font '%2'");
    const unsigned int listed = code_points.size();
    message.arg(listed);
    message.arg(name);
    debug(message.text(), nullptr);

    FontEngine& engine = render_system->font_engine;
    Renderer* renderer = render_system->renderer;
    const u64 p = padding;
    const u64 page = page_size;
    const f32 texel = page != 0 ? 1.0f / static_cast<f32>(page) : 0.0f;

    for (unsigned int code_point : code_points) {
        if (code_point == line_feed || glyphs.find(code_point) != glyphs.end()) continue;
        // Known from here on, placed or not, so it is never tried again. A
        // record that cannot be stored leaves the code point missing: it is
        // not drawn this time and prepared again by the next text that has it.
        Glyph* record = emplace_or_null(glyphs, code_point, Glyph{});
        if (!record) continue;
        Glyph& glyph = *record;

        const FontEngine::GlyphMetrics m = engine.GetGlyphMetrics(code_point);
        const u64 w = static_cast<u64>(static_cast<i64>(m.x2) - m.x1);
        const u64 h = static_cast<u64>(static_cast<i64>(m.y2) - m.y1);
        if (page == 0 || !PageBytesFit(page) || w + 2 * p > page || h + 2 * p > page) continue;
        if (!CanvasHolds(canvas, w, h)) continue;

        // The block is (w + 2p) x (h + 2p) texels; the packer takes extents.
        const RectPacker<int>::Size extent{static_cast<i32>(w + 2 * p) - 1,
                                           static_cast<i32>(h + 2 * p) - 1};
        RectPacker<int>::Rect block;
        u32 page_index = 0;
        while (page_index < pages.size() && !pages[page_index].packer.Insert(extent, &block)) {
            ++page_index;
        }
        if (page_index == pages.size()) {
            // The new texture comes without a reference: held here, it goes
            // again when no page can be stored for it.
            const shared_ptr<Texture> texture(renderer->NewTexture("RasterFontPage"));
            if (!texture) continue;  // a page without a texture would draw solid quads
            pages.push_back(Page{});
            if (pages.size() == page_index) continue;
            Page& added = pages[page_index];
            added.texture = texture.get();
            {
                const u32 texels = static_cast<u32>(page * page);
                array<u32> pixels(texels);  // on failure: reported, then uploaded as nothing
                for (u32& pixel : pixels) pixel = page_clear_pixel;
                renderer->UploadTexture(texture.get(), pixels.data, pixels.count * 4,
                                        static_cast<u32>(page), static_cast<u32>(page), false,
                                        false, 1, true);
            }
            added.packer.Reset(static_cast<i32>(page), static_cast<i32>(page));
            added.packer.Insert(extent, &block);
        }

        canvas.Clear(1.0f, 1.0f, 1.0f, 0.0f);
        canvas.SetFillColor(1.0f, 1.0f, 1.0f, 1.0f);
        canvas.DrawGlyph(&engine, code_point, static_cast<f32>(-m.x1), static_cast<f32>(-m.y1));

        // Rows of w pixels, one after the other; a row may overlap the one it
        // came from when w is more than half the pitch.
        u32* pixels = canvas.pixels.data;
        for (u64 row = 1; row < h; ++row) {
            std::memmove(pixels + row * w, pixels + row * canvas.pitch, w * sizeof(u32));
        }
        const u64 x = static_cast<u64>(block.x1) + p;
        const u64 y = static_cast<u64>(block.y1) + p;
        renderer->UpdateTextureRegion(pages[page_index].texture.get(), pixels, canvas.pixels.count,
                                      static_cast<u32>(w), static_cast<u32>(h), static_cast<u32>(x),
                                      static_cast<u32>(y));

        glyph.page = static_cast<i32>(page_index);
        glyph.x1 = m.x1;
        glyph.y1 = m.y1;
        glyph.x2 = m.x2 + static_cast<i32>(p);
        glyph.y2 = m.y2 + static_cast<i32>(p);
        glyph.advance_x = m.advance_x;
        glyph.advance_y = m.advance_y;
        glyph.u_min = static_cast<f32>(x) * texel;
        glyph.v_min = static_cast<f32>(y) * texel;
        glyph.u_max = static_cast<f32>(static_cast<u64>(block.x1) + w + 2 * p) * texel;
        glyph.v_max = static_cast<f32>(static_cast<u64>(block.y1) + h + 2 * p) * texel;
    }
}

}  // namespace qx::render
