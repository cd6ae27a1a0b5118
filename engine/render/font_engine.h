#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// The render system's font engine: AGG's FreeType engine and glyph cache,
// with the bytes of every font file it has loaded (FreeType reads each face
// from them for as long as the engine lives). The host builds and destroys
// it; the plug-in only runs the operations below on the host's instance.
#include <agg_font_cache_manager.h>
#include <agg_font_freetype.h>

#include "cstl/array"
#include "foundation/string.h"
#include "foundation/types.h"

namespace qx::render {

class FontEngine {
public:
    static constexpr u32 max_fonts = 32;
    // AGG's glyph cache keys on the low 16 bits of a code point: a code point
    // above this would be answered with another glyph, so none is asked for.
    static constexpr u32 max_cached_code_point = 0xFFFF;

    struct FontFile {
        string path;
        array<char> bytes;  // the whole file; kept while the entry is in use
    };

    // The box of a glyph's covered pixels relative to its origin, y growing
    // downwards; x2 and y2 lie one past the last covered column and row.
    struct GlyphMetrics {
        i32 x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        f32 advance_x = 0.0f, advance_y = 0.0f;
    };

    // Host code: constructs the engine (which initialises FreeType), then the
    // cache over it; destroys the cache and the engine before the font bytes.
    FontEngine();
    ~FontEngine();
    FontEngine(const FontEngine&) = delete;
    FontEngine& operator=(const FontEngine&) = delete;

    // Makes the font at path (read through the host file system on its first
    // use) the current font, with the stored size.
    bool LoadFont(const char* path, bool hinting);
    void SetSize(f32 pixels);
    // Of the current font and size; all zero when the glyph cannot be had.
    GlyphMetrics GetGlyphMetrics(u32 code_point);
    // The pair's offsets in pixels; false (with 0, 0) when there is no answer.
    bool GetKerning(u32 first, u32 second, f32* dx, f32* dy);

    u64 head = 0;  // host fields this system does not use
    // Members of anonymous unions are neither constructed nor destroyed
    // implicitly: the constructor and destructor order them by hand.
    union {
        agg::font_engine_freetype_int32 engine;
    };
    union {
        agg::font_cache_manager<agg::font_engine_freetype_int32> cache;
    };
    FontFile fonts[max_fonts];
    u32 font_count = 0;
    f32 size = 0.0f;
};

}  // namespace qx::render
