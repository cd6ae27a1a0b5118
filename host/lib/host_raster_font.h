#pragma once
// The reference host's raster fonts: each owns its glyph canvas, and the
// render system's default font is one of them. Font files are read through the
// host file system; the installed DejaVu fonts can be mounted for that.
#include "foundation/shared_object.h"
#include "render/raster_font.h"

namespace qx::render {
class RenderSystem;
}

namespace qx::host {

class HostFilesystem;

struct RasterFontSettings {
    const char* path = nullptr;  // a path of the host file system
    f32 size = 16.0f;            // pixels
    bool hinting = true;
    u32 padding = 1;      // texels around each glyph
    u32 page_size = 256;  // texels; the canvas is made at least this large
};

// The mount prefix under which MountInstalledFonts serves the font folder, and
// the default font's file below it.
inline constexpr const char* installed_fonts_prefix = "fonts/";
inline constexpr const char* default_font_path = "fonts/DejaVuSans.ttf";

// Mounts the installed DejaVu folder (found when the build was configured)
// under installed_fonts_prefix. False when the folder cannot be opened.
bool MountInstalledFonts(HostFilesystem& filesystem);

// A raster font with no glyphs yet, with a canvas of page_size x page_size
// pixels (at least 1 x 1; the pitch is limited to 65,535).
shared_ptr<render::RasterFont> MakeRasterFont(const RasterFontSettings& settings);

// Makes the render system's default font with the given settings (path null:
// default_font_path), replacing any earlier one. The render system holds its
// own reference; ReleaseDefaultFont drops it.
render::RasterFont* MakeDefaultFont(render::RenderSystem& render_system,
                                    const RasterFontSettings& settings = {});
void ReleaseDefaultFont(render::RenderSystem& render_system);

}  // namespace qx::host
