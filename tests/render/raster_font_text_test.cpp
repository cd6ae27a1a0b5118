// Text layout of raster fonts: quads, pen, line feeds, kerning and snap, with
// synthetic glyph records so that every corner is known exactly; and the
// kerning cache in front of the font engine.
#include <gtest/gtest.h>

#include <vector>

#include "host/lib/host_raster_font.h"
#include "host/lib/host_renderer.h"
#include "render/raster_font.h"
#include "render/render_system.h"
#include "tests/render/font_test_support.h"
#include "tests/render/freetype_oracle.h"
#include "tests/render/raster_font_test_support.h"

namespace {

using qx::Color;
using qx::f32;
using qx::shared_ptr;
using qx::u32;
using qx::Vector3;
using qx::render::RasterFont;
using qx::test::sans_path;

struct Quad {
    qx::render::Texture* texture;
    Vector3 corners[4];
    qx::Vector2 uvs[4];
    Color colors[4];
};

// Every quad in the batcher, bucket by bucket.
std::vector<Quad> Quads(qx::render::QuadBatcher& batcher) {
    std::vector<Quad> quads;
    for (u32 b = 0; b < batcher.buckets.count; ++b) {
        auto& bucket = batcher.buckets[b];
        for (u32 q = 0; q * 4 < bucket.positions.size(); ++q) {
            Quad quad{bucket.texture.get(), {}, {}, {}};
            for (u32 k = 0; k < 4; ++k) {
                quad.corners[k] = bucket.positions[q * 4 + k];
                quad.uvs[k] = bucket.uvs[q * 4 + k];
                quad.colors[k] = bucket.colors[q * 4 + k];
            }
            quads.push_back(quad);
        }
    }
    return quads;
}

void ExpectAt(const Vector3& v, f32 x, f32 y, f32 z) {
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
}

// A glyph record with a box (y down, padding included), an advance and texture
// coordinates, on page 0 unless told otherwise.
RasterFont::Glyph Record(int x1, int y1, int x2, int y2, f32 advance, int page = 0) {
    RasterFont::Glyph g;
    g.page = page;
    g.x1 = x1;
    g.y1 = y1;
    g.x2 = x2;
    g.y2 = y2;
    g.advance_x = advance;
    g.advance_y = 99.0f;  // never used
    g.u_min = 0.125f;
    g.v_min = 0.25f;
    g.u_max = 0.5f;
    g.v_max = 0.75f;
    return g;
}

class RasterFontTextTest : public ::testing::Test {
protected:
    RasterFontTextTest() {
        render_system_.renderer = &renderer_;
        qx::host::RasterFontSettings settings;
        settings.path = sans_path;
        settings.size = 16.0f;
        font_ = qx::host::MakeRasterFont(settings);
        font_->pages.push_back(RasterFont::Page{});
        font_->pages[0].texture = renderer_.NewTexture("page");
        font_->glyphs['A'] = Record(1, -12, 12, 1, 11.0f);
        font_->glyphs['V'] = Record(0, -12, 11, 1, 10.5f);
        font_->glyphs['B'] = Record(2, -12, 10, 1, 9.0f);
        font_->kerning[{'A', 'V'}] = -1.0f;
        font_->kerning[{'V', 'A'}] = -0.5f;
        font_->kerning[{'\n', 'B'}] = 0.25f;
    }

    qx::render::Texture* page() const { return font_->pages[0].texture.get(); }

    qx::test::FontServices services_;
    qx::host::HostRenderer renderer_;
    qx::render::RenderSystem render_system_;
    shared_ptr<RasterFont> font_;
    const Color white_{1, 1, 1, 1};
};

TEST_F(RasterFontTextTest, GlyphQuadsFollowThePenWithAdvancesAndKerning) {
    Vector3 pen(10.0f, 20.0f, 5.0f);
    const Color color(0.25f, 0.5f, 0.75f, 1.0f);
    ASSERT_TRUE(font_->DrawText(&render_system_, "AV", &pen, &color, 2.0f, false, false));
    const std::vector<Quad> quads = Quads(render_system_.quad_batcher);
    ASSERT_EQ(quads.size(), 2u);

    // A: no kerning before the first glyph; its lower left corner is at
    // pen + x1 * s along x and y2 * s below.
    const Quad& a = quads[0];
    EXPECT_EQ(a.texture, page());
    ExpectAt(a.corners[0], 12.0f, 18.0f, 5.0f);
    ExpectAt(a.corners[1], 12.0f, 44.0f, 5.0f);
    ExpectAt(a.corners[2], 34.0f, 44.0f, 5.0f);
    ExpectAt(a.corners[3], 34.0f, 18.0f, 5.0f);
    const qx::Vector2 uvs[4] = {{0.125f, 0.75f}, {0.125f, 0.25f}, {0.5f, 0.25f}, {0.5f, 0.75f}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(a.uvs[k].x, uvs[k].x);
        EXPECT_EQ(a.uvs[k].y, uvs[k].y);
        EXPECT_EQ(a.colors[k].r, 0.25f);
        EXPECT_EQ(a.colors[k].b, 0.75f);
    }

    // V: the pen moved by 2 x 11 and then by 2 x the pair's kerning.
    ExpectAt(quads[1].corners[0], 30.0f, 18.0f, 5.0f);
    ExpectAt(quads[1].corners[2], 52.0f, 44.0f, 5.0f);
    ExpectAt(pen, 51.0f, 20.0f, 5.0f);
}

TEST_F(RasterFontTextTest, LineFeedsStartTheNextLineOneFontSizeDown) {
    Vector3 pen(0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(font_->DrawText(&render_system_, "A\nB", &pen, &white_, 1.0f, false, false));
    const std::vector<Quad> quads = Quads(render_system_.quad_batcher);
    ASSERT_EQ(quads.size(), 2u);
    ExpectAt(quads[0].corners[0], 1.0f, -1.0f, 0.0f);
    // B kerns with the line feed before it.
    ExpectAt(quads[1].corners[0], 2.25f, -17.0f, 0.0f);
    ExpectAt(pen, 9.25f, -16.0f, 0.0f);

    // Ending on line feeds leaves the pen at the start of the last line.
    pen = Vector3(3.0f, 4.0f, 5.0f);
    ASSERT_TRUE(font_->DrawText(&render_system_, "AB\n\n", &pen, &white_, 0.5f, false, false));
    ExpectAt(pen, 3.0f, -12.0f, 5.0f);
}

TEST_F(RasterFontTextTest, AGlyphWithoutAPageAddsNoQuadAndMovesOnlyByItsKerning) {
    font_->glyphs['W'] = Record(0, 0, 0, 0, 0.0f, -1);
    font_->kerning[{'A', 'W'}] = -2.0f;
    font_->kerning[{'W', 'B'}] = 0.0f;
    Vector3 pen;
    ASSERT_TRUE(font_->DrawText(&render_system_, "AWB", &pen, &white_, 1.0f, false, false));
    const std::vector<Quad> quads = Quads(render_system_.quad_batcher);
    ASSERT_EQ(quads.size(), 2u);
    ExpectAt(quads[1].corners[0], 11.0f, -1.0f, 0.0f);  // 11 - 2 + B's x1 of 2
    ExpectAt(pen, 18.0f, 0.0f, 0.0f);
}

TEST_F(RasterFontTextTest, SnapFloorsTheLowerLeftCornerOnly) {
    const struct {
        f32 corner_x, corner_y;
        f32 snapped_x, snapped_y;
    } cases[] = {
        {2.7f, -1.2f, 2.0f, -2.0f},
        {0.5f, 3.0f, 0.0f, 3.0f},
        // The foundation's floor takes a negative whole number one further down.
        {-3.0f, -0.5f, -4.0f, -1.0f},
    };
    font_->glyphs['B'] = Record(0, -12, 8, 2, 9.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.corner_x);
        render_system_.quad_batcher.buckets.clear(true);
        Vector3 pen(c.corner_x, c.corner_y + 2.0f, 0.375f);
        ASSERT_TRUE(font_->DrawText(&render_system_, "B", &pen, &white_, 1.0f, true, false));
        const std::vector<Quad> quads = Quads(render_system_.quad_batcher);
        ASSERT_EQ(quads.size(), 1u);
        ExpectAt(quads[0].corners[0], c.snapped_x, c.snapped_y, 0.375f);
        ExpectAt(quads[0].corners[1], c.snapped_x, c.snapped_y + 14.0f, 0.375f);
        ExpectAt(quads[0].corners[2], c.snapped_x + 8.0f, c.snapped_y + 14.0f, 0.375f);
        ExpectAt(quads[0].corners[3], c.snapped_x + 8.0f, c.snapped_y, 0.375f);
        ExpectAt(pen, c.corner_x + 9.0f, c.corner_y + 2.0f, 0.375f);  // the pen is not snapped
    }
}

TEST_F(RasterFontTextTest, CameraFacingTextLiesInTheCamerasPlaneAndKernsAlongItsRight) {
    // The camera turned a quarter about the up axis, its axes scaled by 3:
    // right = (0, 0, -1), up = (0, 1, 0).
    qx::Matrix3 turned;
    turned.m00 = 0.0f, turned.m01 = 0.0f, turned.m02 = 3.0f;
    turned.m10 = 0.0f, turned.m11 = 3.0f, turned.m12 = 0.0f;
    turned.m20 = -3.0f, turned.m21 = 0.0f, turned.m22 = 0.0f;
    renderer_.camera_matrix = qx::Matrix4(turned);
    renderer_.camera_matrix.m03 = 7.0f;  // the translation plays no part

    Vector3 pen(1.0f, 2.0f, 3.0f);
    ASSERT_TRUE(font_->DrawText(&render_system_, "AV", &pen, &white_, 1.0f, false, true));
    const std::vector<Quad> quads = Quads(render_system_.quad_batcher);
    ASSERT_EQ(quads.size(), 2u);
    ExpectAt(quads[0].corners[0], 1.0f, 1.0f, 2.0f);
    ExpectAt(quads[0].corners[1], 1.0f, 14.0f, 2.0f);
    ExpectAt(quads[0].corners[2], 1.0f, 14.0f, -9.0f);
    ExpectAt(quads[0].corners[3], 1.0f, 1.0f, -9.0f);
    // V: 11 along right, then the kerning of -1 along right as well.
    ExpectAt(quads[1].corners[0], 1.0f, 1.0f, -7.0f);
    ExpectAt(pen, 1.0f, 2.0f, -17.5f);
}

TEST_F(RasterFontTextTest, AnEmptyTextDrawsNothingButLoadsTheFont) {
    for (const char* text : {"", static_cast<const char*>(nullptr)}) {
        render_system_.font_engine.size = 3.0f;
        Vector3 pen(1.0f, 2.0f, 3.0f);
        EXPECT_TRUE(font_->DrawText(&render_system_, text, &pen, &white_, 1.0f, false, false));
        ExpectAt(pen, 1.0f, 2.0f, 3.0f);
        EXPECT_EQ(render_system_.quad_batcher.buckets.count, 0u);
        EXPECT_EQ(render_system_.font_engine.size, 16.0f);
        EXPECT_EQ(render_system_.font_engine.font_count, 1u);
    }
}

TEST_F(RasterFontTextTest, AFontThatCannotBeLoadedDrawsNothingAndLeavesThePen) {
    font_->name = qx::string("mem/missing.ttf");
    Vector3 pen(1.0f, 2.0f, 3.0f);
    EXPECT_FALSE(font_->DrawText(&render_system_, "AV", &pen, &white_, 1.0f, false, false));
    ExpectAt(pen, 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(render_system_.quad_batcher.buckets.count, 0u);
}

TEST_F(RasterFontTextTest, KerningIsAskedOncePerOrderedPair) {
    font_->kerning.clear();
    qx::render::FontEngine& engine = render_system_.font_engine;
    engine.SetSize(16.0f);
    ASSERT_TRUE(engine.LoadFont(sans_path, true));
    qx::test::FreeTypeFace face(qx::test::SansBytes(), 16, true);
    const f32 av = f32(face.Kerning('A', 'V'));
    const f32 to = f32(face.Kerning('T', 'o'));
    ASSERT_NE(av, 0.0f);

    EXPECT_EQ(font_->GetKerning(&engine, 'A', 'V'), av);
    EXPECT_EQ(font_->GetKerning(&engine, 'T', 'o'), to);
    EXPECT_EQ(font_->GetKerning(&engine, 0, 'V'), 0.0f);
    ASSERT_EQ(font_->kerning.size(), 3u);
    EXPECT_EQ(font_->kerning.count({'V', 'T'}), 0u);

    // Answers come from the cache from now on.
    font_->kerning[{'A', 'V'}] = 42.0f;
    EXPECT_EQ(font_->GetKerning(&engine, 'A', 'V'), 42.0f);

    // A face without kerning is cached as 0.
    ASSERT_TRUE(engine.LoadFont(qx::test::mono_path, true));
    EXPECT_EQ(font_->GetKerning(&engine, 'V', 'A'), 0.0f);
    EXPECT_EQ(font_->kerning.at({'V', 'A'}), 0.0f);
}

// Without room in the cache the pair's kerning is still answered; it is asked
// of the engine again until it can be kept.
TEST_F(RasterFontTextTest, AKerningThatCannotBeCachedIsStillAnswered) {
    font_->kerning.clear();
    qx::render::FontEngine& engine = render_system_.font_engine;
    engine.SetSize(16.0f);
    ASSERT_TRUE(engine.LoadFont(sans_path, true));
    const f32 av = f32(qx::test::FreeTypeFace(qx::test::SansBytes(), 16, true).Kerning('A', 'V'));
    ASSERT_NE(av, 0.0f);
    {
        qx::test::RefusedBlocks refused(qx::test::NodeBytes<RasterFont::KerningMap>(), 10);
        EXPECT_EQ(font_->GetKerning(&engine, 'A', 'V'), av);
        EXPECT_EQ(font_->GetKerning(&engine, 'A', 'V'), av);
        EXPECT_EQ(refused.refused(), 2);
        EXPECT_TRUE(font_->kerning.empty());

        // Text layout still kerns the pair: V lands where the cached value puts it.
        Vector3 pen;
        ASSERT_TRUE(font_->DrawText(&render_system_, "AV", &pen, &white_, 1.0f, false, false));
        EXPECT_EQ(pen.x, 11.0f + av + 10.5f);
    }
    EXPECT_EQ(font_->GetKerning(&engine, 'A', 'V'), av);
    EXPECT_EQ(font_->kerning.at({'A', 'V'}), av);
}

// A glyph whose record cannot be stored is not drawn and leaves the pen where
// it was; the next text that has it prepares and draws it.
TEST_F(RasterFontTextTest, AGlyphWithoutRoomForItsRecordIsDrawnByTheNextText) {
    Vector3 pen;
    {
        qx::test::RefusedBlocks refused(qx::test::NodeBytes<RasterFont::GlyphMap>(), 1);
        ASSERT_TRUE(font_->DrawText(&render_system_, "AT", &pen, &white_, 1.0f, false, false));
        EXPECT_EQ(refused.refused(), 1);
    }
    EXPECT_EQ(Quads(render_system_.quad_batcher).size(), 1u);
    ExpectAt(pen, 11.0f, 0.0f, 0.0f);  // A's advance only

    ASSERT_TRUE(font_->DrawText(&render_system_, "T", &pen, &white_, 1.0f, false, false));
    const std::vector<Quad> quads = Quads(render_system_.quad_batcher);
    ASSERT_EQ(quads.size(), 2u);
    ASSERT_EQ(font_->glyphs.count('T'), 1u);
    EXPECT_EQ(quads[1].texture, font_->pages[font_->glyphs.at('T').page].texture.get());
    EXPECT_GT(pen.x, 11.0f);
}

}  // namespace
