// The reference host's raster fonts: their canvas, the default font's own
// reference, and fonts served from the installed font folder.
#include <gtest/gtest.h>

#include "host/lib/host_filesystem.h"
#include "host/lib/host_raster_font.h"
#include "host/lib/host_render_system.h"
#include "tests/render/font_test_support.h"

namespace {

using qx::host::RasterFontSettings;

TEST(HostRasterFontTest, AFontHasItsSettingsAndAPageSizedCanvas) {
    RasterFontSettings settings;
    settings.path = "fonts/x.ttf";
    settings.size = 12.5f;
    settings.hinting = false;
    settings.padding = 3;
    settings.page_size = 128;
    auto font = qx::host::MakeRasterFont(settings);
    EXPECT_STREQ(font->name.text(), "fonts/x.ttf");
    EXPECT_EQ(font->size, 12.5f);
    EXPECT_EQ(font->hinting, 0);
    EXPECT_EQ(font->padding, 3u);
    EXPECT_EQ(font->page_size, 128u);
    EXPECT_NE(font->canvas.backend, nullptr);
    // A pitch equal to the page size means rows follow each other without padding, so a 128 page
    // holds 128 * 128 = 16384 pixels.
    EXPECT_EQ(font->canvas.pitch, 128);
    EXPECT_EQ(font->canvas.pixels.count, 128u * 128u);
    EXPECT_EQ(font->reference_count.load(), 1u);
}

TEST(HostRasterFontTest, TheDefaultFontHoldsItsOwnReference) {
    qx::host::HostRenderSystem host;
    qx::render::RasterFont* first = qx::host::MakeDefaultFont(host.system);
    EXPECT_EQ(host.system.default_font, first);
    EXPECT_STREQ(first->name.text(), qx::host::default_font_path);
    EXPECT_EQ(first->reference_count.load(), 1u);

    // A user's reference keeps it alive past its replacement.
    qx::shared_ptr<qx::render::RasterFont> kept(first);
    qx::render::RasterFont* second = qx::host::MakeDefaultFont(host.system);
    EXPECT_EQ(host.system.default_font, second);
    // The count went from 1 to 2 with kept, then back to 1 when the second font took the default's
    // place and the default's own reference was dropped.
    EXPECT_EQ(first->reference_count.load(), 1u);
    qx::host::ReleaseDefaultFont(host.system);
    EXPECT_EQ(host.system.default_font, nullptr);
}

TEST(HostRasterFontTest, TheDefaultFontDrawsFromTheInstalledFonts) {
    qx::host::HostFilesystem filesystem;
    ASSERT_TRUE(qx::host::MountInstalledFonts(filesystem));
    // The swap comes after the ASSERT above, which returns from the test on failure and would
    // otherwise leave the global pointing at a destroyed local.
    qx::Filesystem* previous = qx::g_filesystem;
    qx::g_filesystem = &filesystem;
    {
        // The inner scope destroys the host while the mounted filesystem is still the global one.
        qx::host::HostRenderSystem host;
        qx::render::RasterFont* font = qx::host::MakeDefaultFont(host.system);
        qx::Vector3 pen;
        const qx::Color white(1, 1, 1, 1);
        EXPECT_TRUE(font->DrawText(&host.system, "Hi", &pen, &white, 1.0f, false, true));
        EXPECT_EQ(font->glyphs.at('H').page, 0);
        EXPECT_GT(pen.x, 0.0f);
        // A byte count equal to that of the test support's sans font ties the drawn glyphs to the
        // installed file.
        EXPECT_EQ(host.system.font_engine.fonts[0].bytes.count, qx::test::SansBytes().size());
        qx::host::ReleaseDefaultFont(host.system);
    }
    qx::g_filesystem = previous;
}

}  // namespace
