// The render system's font engine as the host builds and destroys it.
#include <new>

#include "render/font_engine.h"

namespace qx::render {

// The engine initialises FreeType; the cache keeps a reference to the engine,
// so it is built after it and destroyed before it. Both go before the font
// bytes that the engine's faces read.
FontEngine::FontEngine() {
    new (&engine) agg::font_engine_freetype_int32(max_fonts);
    new (&cache) agg::font_cache_manager<agg::font_engine_freetype_int32>(engine);
}

FontEngine::~FontEngine() {
    cache.~font_cache_manager();
    engine.~font_engine_freetype_int32();
}

}  // namespace qx::render
