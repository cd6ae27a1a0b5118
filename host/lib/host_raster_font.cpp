/*
 * Makes raster fonts that carry their own glyph canvas backend and installs one as the render
 * system's default. MakeRasterFont returns a counted pointer, while MakeDefaultFont takes a
 * reference by hand that ReleaseDefaultFont gives back. MountInstalledFonts serves the font folder
 * under the prefix that the default font's path begins with.
 */
#include "host/lib/host_raster_font.h"

#include <algorithm>

#include "host/lib/host_directory_driver.h"
#include "host/lib/host_filesystem.h"
#include "host/lib/host_glyph_canvas.h"
#include "render/render_system.h"

namespace qx::host {

namespace {

class HostRasterFont final : public render::RasterFont {
public:
    // The clamp to 1 applies to the canvas alone; the page_size field below keeps the value as
    // given.
    explicit HostRasterFont(const RasterFontSettings& settings)
        : backend_(canvas, std::max<u32>(settings.page_size, 1),
                   std::max<u32>(settings.page_size, 1)) {
        name = string(settings.path);
        size = settings.size;
        hinting = settings.hinting ? 1 : 0;
        padding = settings.padding;
        page_size = settings.page_size;
    }

private:
    // Declared after the base's canvas, which it binds, and destroyed before it.
    AggGlyphCanvasBackend backend_;
};

}  // namespace

bool MountInstalledFonts(HostFilesystem& filesystem) {
    auto& driver = filesystem.MakeDriver<DirectoryFileDriver>(QX_INSTALLED_FONT_DIR);
    // Tested before AddMount, so that a folder that cannot be opened leaves no mount behind.
    if (!driver.IsOpen()) return false;
    filesystem.AddMount(installed_fonts_prefix, driver);
    return true;
}

shared_ptr<render::RasterFont> MakeRasterFont(const RasterFontSettings& settings) {
    return shared_ptr<render::RasterFont>(new HostRasterFont(settings));
}

render::RasterFont* MakeDefaultFont(render::RenderSystem& render_system,
                                    const RasterFontSettings& settings) {
    RasterFontSettings chosen = settings;
    if (!chosen.path) chosen.path = default_font_path;
    render::RasterFont* font = new HostRasterFont(chosen);
    // This is the render system's own reference, the one ReleaseDefaultFont drops.
    font->add_ref();
    // The old font goes only after the new one is built, so if construction throws, the earlier
    // default stays in place.
    ReleaseDefaultFont(render_system);
    render_system.default_font = font;
    return font;
}

void ReleaseDefaultFont(render::RenderSystem& render_system) {
    render::RasterFont* font = render_system.default_font;
    // Cleared before the release, so the render system does not point at a font that is being
    // destroyed.
    render_system.default_font = nullptr;
    if (font) font->release();
}

}  // namespace qx::host
