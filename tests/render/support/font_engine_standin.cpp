// Stand-in for the host's construction of the font engine and render system
// until the reference host provides them.
#include <new>

#include "render/render_system.h"

namespace qx::render {

FontEngine::FontEngine() {
    ::new (static_cast<void*>(&engine)) agg::font_engine_freetype_int32();
    ::new (static_cast<void*>(&cache)) agg::font_cache_manager<agg::font_engine_freetype_int32>(engine);
}

FontEngine::~FontEngine() {
    cache.~font_cache_manager();
    engine.~font_engine_freetype_int32();
}

}  // namespace qx::render
