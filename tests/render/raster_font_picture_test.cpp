// End to end: a line of kerned text laid out by a raster font, batched, and
// drawn by the reference host's software renderer with one world unit per
// pixel, against AGG drawing the same glyphs at the pen positions that
// FreeType's advances and kerning give.
#include <gtest/gtest.h>

#include <agg_pixfmt_rgba.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/utf8.h"
#include "host/lib/host_raster_font.h"
#include "host/lib/host_render_png.h"
#include "host/lib/host_render_system.h"
#include "tests/render/font_test_support.h"
#include "tests/render/freetype_oracle.h"

namespace {

using qx::f32;
using qx::u32;

constexpr u32 width = 256;
constexpr u32 height = 64;
constexpr f32 font_size = 16.0f;

// x and y in world units become pixels: x to the right from the left edge,
// y up from the bottom edge.
qx::render::Matrix44 PixelProjection() {
    qx::render::Matrix44 p;
    for (auto& row : p.m) {
        for (f32& value : row) value = 0.0f;
    }
    p.m[0][0] = 2.0f / width;
    p.m[0][3] = -1.0f;
    p.m[1][1] = 2.0f / height;
    p.m[1][3] = -1.0f;
    p.m[2][3] = 0.5f;
    p.m[3][3] = 1.0f;
    return p;
}

std::string PicturePath(const std::string& name) {
    return std::string(QX_RENDER_PICTURE_DIR) + "/" + name;
}

// What AGG draws for the text in white on a clear canvas of width x height,
// with the baseline at row baseline_row and the pen starting at column pen_x,
// moved by FreeType's advances and the kerning of each pair.
std::vector<u32> ReferencePicture(qx::render::FontEngine& engine, const char* text, f32 pen_x,
                                  f32 baseline_row) {
    qx::test::FreeTypeFace face(qx::test::SansBytes(), u32(font_size), true);
    std::vector<u32> pixels(width * height, 0);
    using PixelFormat = agg::pixfmt_rgba32;
    using Base = agg::renderer_base<PixelFormat>;
    agg::rendering_buffer buffer(reinterpret_cast<agg::int8u*>(pixels.data()), width, height,
                                 width * 4);
    PixelFormat format(buffer);
    Base base(format);
    agg::renderer_scanline_aa_solid<Base> solid(base);
    solid.color(agg::rgba(1, 1, 1, 1));

    qx::vector<unsigned int> code_points;
    qx::utf8_to_codepoints(text, code_points);
    f32 x = pen_x;
    for (u32 i = 0; i < code_points.size(); ++i) {
        const unsigned int c = code_points[i];
        if (i > 0) x += f32(face.Kerning(code_points[i - 1], c));
        const agg::glyph_cache* glyph = engine.cache.glyph(c);
        // A glyph without pixels would overflow AGG's box arithmetic.
        if (glyph && glyph->data_type == agg::glyph_data_gray8 &&
            glyph->bounds.x1 <= glyph->bounds.x2) {
            engine.cache.init_embedded_adaptors(glyph, x, baseline_row);
            agg::render_scanlines(engine.cache.gray8_adaptor(), engine.cache.gray8_scanline(),
                                  solid);
        }
        x += f32(face.Advance(c));
    }
    return pixels;
}

TEST(RasterFontPictureTest, KernedTextMatchesAggDrawingTheSameGlyphs) {
    qx::test::FontServices services;
    qx::host::HostRenderSystem host(width, height);
    qx::render::RenderSystem& rs = host.system;
    host.renderer.SetCamera(qx::Matrix4());
    host.renderer.projection_matrix = PixelProjection();
    host.renderer.EnableBlending(true);
    host.renderer.SetBlendFunction(0);

    qx::host::RasterFontSettings settings;
    settings.path = qx::test::sans_path;
    settings.size = font_size;
    settings.padding = 1;
    settings.page_size = 32;  // small pages, so that the text spans several
    auto font = qx::host::MakeRasterFont(settings);

    const char* text = "AVATAR To Wa LT yé Ł";
    qx::test::FreeTypeFace face(qx::test::SansBytes(), u32(font_size), true);
    ASSERT_NE(face.Kerning('A', 'V'), 0.0);
    ASSERT_NE(face.Kerning('T', 'o'), 0.0);

    const qx::Vector3 start(8.0f, 24.0f, 0.0f);
    qx::Vector3 pen = start;
    const qx::Color white(1, 1, 1, 1);
    ASSERT_TRUE(font->DrawText(&rs, text, &pen, &white, 1.0f, true, false));
    rs.quad_batcher.Flush(&rs);
    EXPECT_TRUE(host.renderer.Faults().empty());
    ASSERT_GE(font->pages.size(), 2u);

    const std::vector<u32> expected =
        ReferencePicture(rs.font_engine, text, start.x, f32(height) - start.y);
    const qx::host::SoftwareRasteriser& drawn = host.renderer.Framebuffer();
    qx::host::WritePng(PicturePath("raster_font_picture.png"), drawn);
    qx::host::WritePng(PicturePath("raster_font_picture_expected.png"), expected.data(), width,
                       height);
    for (u32 p = 0; p < font->pages.size(); ++p) {
        const auto* page = static_cast<const qx::host::HostTexture*>(font->pages[p].texture.get());
        qx::host::WriteAlphaPng(PicturePath("raster_font_page_" + std::to_string(p) + ".png"),
                                *page);
    }

    u32 covered = 0;
    u32 mismatches = 0;
    for (u32 y = 0; y < height; ++y) {
        for (u32 x = 0; x < width; ++x) {
            const int want = int(qx::host::AlphaOf(expected[y * width + x]));
            const int got = int(qx::host::AlphaOf(drawn.Pixel(x, y)));
            covered += want > 0;
            if (std::abs(want - got) > 1) {
                if (++mismatches <= 10) {
                    ADD_FAILURE() << "alpha at (" << x << ", " << y << "): " << got << ", AGG "
                                  << want;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GT(covered, 500u);
}

}  // namespace
